/*
 * The restore form. Activation shows the task's fields and lists the *.zip files of its backup
 * folder, and a press in the list sets the chosen archive in FArchive and Edit2. "Выполнить"
 * writes the log's start lines and extracts the archive into the source folder through a
 * TRestoreRun made for that run. It then writes the end lines with the errors and the user's files
 * that were kept, and shows a failure box or a success box. "Удалить" first checks that the
 * deletion entry can be written, then deletes the archive, and only after that writes the entry.
 * While a run is going, FRunning makes the list and every button ignore clicks.
 */
#include "manager/restore.h"

#include <QMouseEvent>
#include <QStyle>


#include <cerrno>
#include <cstring>

#include "archive/qrnCompBase.h"
#include "archive/qrnGbls.h"
#include "manager/Kalvenor.h"
#include "manager/RestoreRun.h"
#include "manager/TaskLog.h"
#include "platform/files.h"
#include "platform/gui/application.h"
#include "platform/hooks.h"

// The destructor clears this pointer only while it still names that instance.
TForm7* Form7 = nullptr;

namespace {

constexpr int kClientWidth = 555;
constexpr int kClientHeight = 316;
constexpr const char* kFileCaption = "Востанавливаемый файл";
constexpr const char* kArchiveCaption = "Файл резервной копии";
constexpr const char* kErrorCaption = "Ошибка!";

// How many of the user's kept files the error box names; the task log names every one.
constexpr size_t kShownKept = 20;

void ShowError(const std::string& text) {
  platform::MessageBox(text, kErrorCaption, platform::MB_OK | platform::MB_ICONERROR);
}

// The log and the error box share this wording, so both name a kept file in the same words.
std::string KeptLine(const std::string& file) { return "Файл не заменён, архив повреждён: " + file; }

}  // namespace

// --- the form ------------------------------------------------------------------------------

TForm7::TForm7(QWidget* parent) : TArchiveForm(parent, "Востановление", kClientWidth, kClientHeight) {
  Form7 = this;
  CreateControls();
  CreateUnZip();
}

TForm7::~TForm7() {
  if (Form7 == this) Form7 = nullptr;
}

void TForm7::CreateControls() {
  const int left = 8;
  const int listWidth = 250;
  Label5.setText("Название задачи");
  Label5.setGeometry(left, 8, listWidth, 16);
  Edit3.setGeometry(left, 24, listWidth, 21);

  GroupBox1.setTitle("   Файлы резервных копий    ");
  GroupBox1.setGeometry(left, 54, listWidth, 214);
  // The list sits 8 px inside its group box: 250 - 16 = 234 px wide and 214 - 28 = 186 px tall.
  FileListBox1.setGeometry(8, 20, listWidth - 16, 214 - 28);
  FileListBox1.SetMask("*.zip");
  FileListBox1.OnMouseDown = [this] { FileListBox1MouseDown(); };

  // The right column starts at 8 + 250 + 10 = 268, which leaves 555 - 268 - 8 = 279 px for its
  // group boxes.
  const int right = left + listWidth + 10;
  const int width = kClientWidth - right - 8;
  GroupBox2.setTitle("   Параметры востановления   ");
  GroupBox2.setGeometry(right, 8, width, 116);
  Label1.setText("Путь для востановления данных");
  Label1.setGeometry(7, 20, 265, 16);
  Edit1.setGeometry(7, 36, 265, 21);
  Label2.setText("Имя файла резервной копии ");
  Label2.setGeometry(7, 64, 265, 16);
  Edit2.setGeometry(7, 80, 265, 21);
  for (QLineEdit* edit : {&Edit3, &Edit1, &Edit2}) edit->setReadOnly(true);

  GroupBox3.setTitle("   Процесс востановления    ");
  GroupBox3.setGeometry(right, 132, width, 136);
  Label4.setText(kFileCaption);
  Label4.setGeometry(7, 24, 265, 16);
  SetupProgressMeter(KamsaMeter1, 7, 40);
  Label3.setText(kArchiveCaption);
  Label3.setGeometry(7, 72, 265, 16);
  SetupProgressMeter(KamsaMeter2, 7, 88);

  QFont bold = font();
  bold.setBold(true);
  xpButton3.SetCaption("Выполнить");
  xpButton2.SetCaption("Удалить");
  xpButton1.SetCaption("Выход");
  int x = right;
  // The buttons are 89 px wide at x 268, 363 and 458, 6 px apart; the last ends at 547, 8 px from
  // the edge.
  for (TxpButton* b : {&xpButton3, &xpButton2, &xpButton1}) {
    b->SetFont(bold);
    b->setGeometry(x, 280, 89, 25);
    x += 95;
  }
  xpButton3.OnClick = [this](TObject* s) { xpButton3Click(s); };
  xpButton2.OnClick = [this](TObject* s) { xpButton2Click(s); };
  xpButton1.OnClick = [this](TObject* s) { xpButton1Click(s); };
}

void TForm7::CreateUnZip() {
  UnZip1.SetCpuType(cptAuto);
  // Stored folder entries are created, so empty folders of the archive come back as well.
  UnZip1.SetCreateStoredDirs(true);
  // A protected archive is not asked for: its entries fail and the form says so.
  UnZip1.SetPasswordAttempts(0);
  UnZip1.OnProgress = [this](TObject* s, uint8_t byFile, uint8_t byArchive) { UnZip1Progress(s, byFile, byArchive); };
}

void TForm7::paintEvent(QPaintEvent* e) {
  // The dialog paints itself first, then FormPaint refreshes the fields on every paint.
  QDialog::paintEvent(e);
  platform::RunGuarded([this] { FormPaint(); });
}

void TForm7::SetChosenArchive(const std::string& path) {
  FArchive = path;
  Edit2.setText(QString::fromStdString(path));
}

void TForm7::FormActivate() {
  TakeSettingsAndTask();
  // The choice is cleared on every activation, so an archive chosen for another task is never
  // restored into this one.
  SetChosenArchive("");
  // The folder is fixed at activation; each paint then re-lists that same folder.
  FListFolder = FTask(BackupDir, 1);
  Edit1.setText(QString::fromStdString(FTask(SourceDir, 1)));
  Edit3.setText(QString::fromStdString(FTask(TaskName, 1)));
  FileListBox1.SetDirectory(FListFolder);
  // update() asks for a paint, and the paint runs FormPaint.
  update();
}

void TForm7::FormPaint() {
  // Archives that appeared or went since the last paint show; an unchanged folder changes
  // nothing, so the paint does not start another.
  const QString source = QString::fromStdString(FTask(SourceDir, 1));
  // The text is compared first, so an unchanged path is not set again on each paint.
  if (Edit1.text() != source) Edit1.setText(source);
  FileListBox1.SetDirectory(FListFolder);
}

void TForm7::FileListBox1MouseDown() {
  if (FRunning) return;
  // With names listed, the press chooses one. With an empty list, the error appears only when no
  // archive is already chosen.
  if (FileListBox1.Count() >= 1) {
    // A press beside the names chooses nothing and keeps the choice.
    const std::string name = FileListBox1.SelectedName();
    if (!name.empty()) SetChosenArchive(JoinPath(FListFolder, name));
    return;
  }
  if (FArchive.empty()) ShowError("Список не содержит не одного файла резервной копии!");
}

// Outside a run FRun is null, and the path is returned unchanged.
std::string TForm7::TargetPath(const std::string& path) const { return FRun ? FRun->TargetPath(path) : path; }

bool TForm7::RunRestore(int32_t& extracted) {
  // The list is disabled along with the buttons, so the choice cannot change mid-run.
  const TFormRun run(FRunning, {&xpButton1, &xpButton2, &xpButton3, &FileListBox1});
  FErrors.Clear();
  FKept.clear();
  FProgress.Start();
  TRestoreRun restore(UnZip1, FErrors);
  // FRun points at a stack object and is cleared before that object is destroyed, so TargetPath
  // never reaches a finished run.
  FRun = &restore;
  const bool whole = restore.Run(FArchive, FTask(SourceDir, 1));
  FRun = nullptr;
  FProgress.Finish();
  // The count the user is shown is of the files that reached the folder.
  extracted = restore.Restored();
  // The kept files are copied out because the run is destroyed on return, and KeptText reads them
  // later.
  FKept = restore.Kept();
  return whole;
}

void TForm7::xpButton3Click(TObject*) {
  if (FRunning || TArchiveOperation::Running()) return;
  if (FArchive.empty()) {
    return ShowError(
        "Не выбран файл резервной копии! Выделите щелчком мыши имя файла в окне \"Файлы резервных копий\" из "
        "которого будет востанавливаться информация.");
  }
  const TTaskTable task = FTask;
  // The start entry is written before extraction, so the log records the attempt even when the run
  // fails.
  WriteRestoreStartEntry(task, 1, FArchive);
  int32_t n = 0;
  const bool succeeded = RunRestore(n);
  FFileCount = n;
  std::vector<std::string> lines = FErrors.Lines();
  // The log receives every kept file after the errors; the box limits them to kShownKept.
  for (const std::string& kept : FKept) lines.push_back(KeptLine(kept));
  WriteRestoreEndEntry(task, 1, n, succeeded, lines);
  Label4.setText(kFileCaption);
  Label3.setText(kArchiveCaption);
  if (!succeeded) {
    // The failure box lists the failure line, the errors collected in FErrors, and then at most 20
    // kept files.
    ShowError(std::string(kRestoreFailureLine) + "\n\n" + FErrors.Text() + KeptText());
  } else if (FInfo == "1") {
    platform::MessageBox("Востановление успешно завершено, востановлено: " + std::to_string(n) + " файлов",
                         "Результаты востановления", platform::MB_OK | platform::MB_ICONINFORMATION);
  }
}

std::string TForm7::KeptText() const {
  std::string text;
  for (size_t i = 0; i < FKept.size() && i < kShownKept; ++i) text += "\n" + KeptLine(FKept[i]);
  // With 25 kept files, 20 lines are listed and then "... (+5)".
  if (FKept.size() > kShownKept) text += "\n... (+" + std::to_string(FKept.size() - kShownKept) + ")";
  return text;
}

void TForm7::xpButton2Click(TObject*) {
  if (FRunning || TArchiveOperation::Running()) return;
  if (FArchive.empty()) {
    return ShowError(
        "Не выбран файл резервной копии! Выделите щелчком мыши имя файла в окне \"Файлы резервных копий\" который "
        "Вы хотели бы удалить.");
  }
  // Confirmation is asked unless FWarn is exactly "0", and only an IDNO answer cancels.
  if (FWarn != "0" && platform::MessageBox("Вы действительно хотите удалить выбранную резервную копию?",
                                           "Подтверждение",
                                           platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDNO) {
    return;
  }
  // An entry that cannot be written stops the deletion before the archive goes; it is written
  // only for a deletion that happened.
  CheckArchiveDeletionEntry(FTask, 1, FArchive);
  // An archive that is already gone (ENOENT) counts as deleted: its entry is still written and the
  // choice cleared.
  if (!platform::DeleteFile(FArchive) && platform::LastError() != ENOENT) {
    // The error code is read at once, before the list refresh.
    const int error = platform::LastError();
    FileListBox1.Update();
    return ShowError("Не удалось удалить резервную копию " + FArchive + ": " + DeletionFailureText(error));
  }
  WriteArchiveDeletionEntry(FTask, 1, FArchive);
  // The list is refreshed and the choice cleared, because the chosen file no longer exists.
  FileListBox1.Update();
  SetChosenArchive("");
}

void TForm7::xpButton1Click(TObject*) { close(); }

void TForm7::UnZip1Progress(TObject*, uint8_t ProgressByFile, uint8_t ProgressByArchive) {
  // When Report returns false no update is due, and the labels stay as they are.
  if (!FProgress.Report(ProgressByFile, ProgressByArchive)) return;
  // The file name goes through TargetPath, so the label shows where the file lands in the target
  // folder rather than its staging path.
  Label4.setText(QString::fromStdString(TargetPath(UnZip1.CurrentFileName())));
  Label3.setText(QString::fromStdString(UnZip1.ArchiveFile()));
}
