/*
 * The backup form. Activation copies the chosen task's name and folders into read-only fields and
 * fixes this activation's archive name: either a date-and-time name or the task's own fixed name.
 * "Выполнить" writes the start lines of a log entry, compresses the source folder through Zip1
 * into the backup folder, and then writes the end lines. It then shows the failure box with the
 * collected errors or, when the info setting is "1", the number of files stored. During a run,
 * Zip1's error callback fills FErrors and its progress callback drives both meters through
 * FProgress. A click is ignored while FRunning is set or another archive operation is running.
 */
#include "manager/backup.h"


#include "manager/ArchiveName.h"
#include "manager/Kalvenor.h"
#include "manager/TaskArchive.h"
#include "manager/TaskLog.h"
#include "platform/gui/application.h"
#include "platform/gui/datetime.h"
#include "platform/hooks.h"

TForm5* Form5 = nullptr;

namespace {

constexpr int kClientWidth = 315;
constexpr int kClientHeight = 387;
constexpr const char* kArchiveCaption = "Резервная копия";
constexpr const char* kFileCaption = "Копируемый файл";

}  // namespace

TForm5::TForm5(QWidget* parent) : TArchiveForm(parent, "Резервное копирование", kClientWidth, kClientHeight) {
  Form5 = this;
  CreateControls();
  CreateZip();
}

TForm5::~TForm5() {
  // The pointer is cleared only while it still names this instance, so destroying an older form
  // cannot unset a newer one.
  if (Form5 == this) Form5 = nullptr;
}

void TForm5::CreateControls() {
  const int left = 16;
  // This gives 315 - 2 * 16 = 283, so the top field and both group boxes span the client area with
  // 16 px on each side.
  const int width = kClientWidth - 2 * left;
  Label4.setText("Название задачи");
  Label4.setGeometry(left, 8, width, 16);
  Edit4.setGeometry(left, 24, width, 21);

  GroupBox1.setTitle("   Параметры копирования   ");
  GroupBox1.setGeometry(left, 54, width, 160);
  struct Row {
    QLabel* label;
    QLineEdit* edit;
    const char* caption;
  };
  const Row rows[] = {{&Label1, &Edit1, "Путь к данным"},
                      {&Label2, &Edit2, "Путь к рервной копии"},
                      {&Label3, &Edit3, "Имя файла резервной копии"}};
  // The rows stand 46 px apart: the labels are at y 20, 66 and 112, and each edit sits 16 px below
  // its label, all inside the 160 px group box.
  int y = 20;
  for (const Row& row : rows) {
    row.label->setText(row.caption);
    row.label->setGeometry(9, y, 265, 16);
    row.edit->setGeometry(9, y + 16, 265, 21);
    y += 46;
  }
  // Every field is read-only because the form only shows the task; changing a task is done
  // elsewhere.
  for (QLineEdit* edit : {&Edit4, &Edit1, &Edit2, &Edit3}) edit->setReadOnly(true);

  GroupBox2.setTitle("   Процесс выполнения   ");
  GroupBox2.setGeometry(left, 222, width, 112);
  Label6.setGeometry(9, 20, 265, 16);
  SetupProgressMeter(KamsaMeter1, 9, 36);
  Label5.setGeometry(9, 60, 265, 16);
  SetupProgressMeter(KamsaMeter2, 9, 76);
  Label6.setText(kFileCaption);
  Label5.setText(kArchiveCaption);

  QFont bold = font();
  bold.setBold(true);
  xpButton1.SetCaption("Выполнить");
  xpButton2.SetCaption("Выход");
  for (TxpButton* b : {&xpButton1, &xpButton2}) {
    b->SetFont(bold);
    b->resize(95, 25);
  }
  // The two buttons are centred about 315 / 2 = 157 (integer division): "Выполнить" starts at 157
  // - 103 = 54 and "Выход" at 165, which leaves 16 px between them.
  xpButton1.move(kClientWidth / 2 - 95 - 8, 348);
  xpButton2.move(kClientWidth / 2 + 8, 348);
  xpButton1.OnClick = [this](TObject* s) { xpButton1Click(s); };
  xpButton2.OnClick = [this](TObject* s) { xpButton2Click(s); };
}

void TForm5::CreateZip() {
  SetTaskZipProperties(Zip1);
  Zip1.OnProgress = [this](TObject* s, uint8_t byFile, uint8_t byArchive) { Zip1Progress(s, byFile, byArchive); };
  // Each error Zip1 reports goes into FErrors. RunBackup clears FErrors before a run, and the
  // failure box shows its text.
  Zip1.OnError = [this](TObject*, const std::string& file, const std::string& extended, const std::string&,
                        int32_t code) { FErrors.Add(file, extended, code); };
}

void TForm5::FormActivate() {
  // TakeSettingsAndTask fills FTask and FInfo. The task is always read from row 1 of FTask.
  TakeSettingsAndTask();
  Edit4.setText(QString::fromStdString(FTask(TaskName, 1)));
  Edit1.setText(QString::fromStdString(FTask(SourceDir, 1)));
  Edit2.setText(QString::fromStdString(FTask(BackupDir, 1)));
  // The moment is taken once per activation, so the dated archive name reflects when the form was
  // opened, not when the run starts.
  const double now = platform::Now();
  FDateText = platform::DateToStr(now);
  FTimeText = platform::TimeToStr(now);
  FArchiveName = DateTimeArchiveName();
  // The date-and-time name is used only while the task's ArchiveName is the kDateTimeName
  // placeholder; any other value is used as the archive name exactly as stored.
  if (FTask(ArchiveName, 1) != kDateTimeName) FArchiveName = FTask(ArchiveName, 1);
  Edit3.setText(QString::fromStdString(FArchiveName));
}

std::string TForm5::DatedArchiveMark(const TTaskTable& task) const {
  // Only a placeholder-named task gets a mark. The mark is built from the task name and source
  // folder, and is passed both to the compressor and to TaskDatedArchiveName.
  if (task(ArchiveName, 1) != kDateTimeName) return std::string();
  return TaskArchiveMark(task(TaskName, 1), task(SourceDir, 1));
}

TTaskRunResult TForm5::RunBackup(const TTaskTable& task) {
  const TFormRun run(FRunning, {&xpButton1, &xpButton2});

  // A replacing run builds a new archive beside the old one, which goes only when the new one
  // is complete: a failed run keeps the old backup byte for byte.
  const bool replace = task(CopyType, 1) == "new";
  // FRunArchive holds the path the archive ends up under. Zip1Progress shows this path during the
  // run.
  FRunArchive = TaskArchivePath(Zip1, task(BackupDir, 1), FArchiveName);
  FErrors.Clear();
  // Start and Finish bracket the compression, so the meters are reset before it and completed
  // after it, whatever result it returns.
  FProgress.Start();
  TTaskRunResult result =
      CompressTaskArchive(Zip1, task(SourceDir, 1), FRunArchive, replace, "Kalvenor", DatedArchiveMark(task));
  FProgress.Finish();
  return result;
}

void TForm5::xpButton1Click(TObject*) {
  if (FRunning || TArchiveOperation::Running()) return;
  // The task shown since the activation, whatever row the main window has chosen since.
  const TTaskTable task = FTask;
  // A dated archive is this task's own: where another task's stands under the name, the run
  // takes the next minute's name that is free.
  if (!DatedArchiveMark(task).empty()) {
    FArchiveName = TaskDatedArchiveName(Zip1, task(BackupDir, 1), FArchiveName, DatedArchiveMark(task));
    // Edit3 is updated so it shows the name actually used, which is also the name the log's start
    // entry records.
    Edit3.setText(QString::fromStdString(FArchiveName));
  }
  // The start lines are written before the archive is touched and the end lines after it, so the
  // log entry surrounds the run.
  WriteBackupStartEntry(task, 1, TBackupRun::OnDemand, FArchiveName);
  const TTaskRunResult result = RunBackup(task);
  // FFileCount keeps the number of files stored by the last run.
  FFileCount = result.Added;
  WriteBackupEndEntry(task, 1, TBackupRun::OnDemand, result.Added, result.Succeeded, result.Errors.Lines(),
                      result.NotStored);
  // The captions are restored because Zip1Progress replaced them with the current file and archive
  // names.
  Label5.setText(kArchiveCaption);
  Label6.setText(kFileCaption);
  if (!result.Succeeded) {
    // The box shows FErrors as collected through OnError, while the log receives result.Errors
    // together with the files that were not stored.
    platform::MessageBox(std::string(kBackupFailureLine) + "\n\n" + FErrors.Text(), "Ошибка!",
                         platform::MB_OK | platform::MB_ICONERROR);
  } else if (FInfo == "1") {
    platform::MessageBox(
        "Резервное копирование успешно завершено, скопировано: " + std::to_string(result.Added) + " файлов",
        "Результаты копирования", platform::MB_OK | platform::MB_ICONINFORMATION);
  }
}

void TForm5::xpButton2Click(TObject*) { close(); }

void TForm5::Zip1Progress(TObject*, uint8_t ProgressByFile, uint8_t ProgressByArchive) {
  // When Report returns false no update is due, and the labels stay as they are.
  if (!FProgress.Report(ProgressByFile, ProgressByArchive)) return;
  Label6.setText(QString::fromStdString(Zip1.CurrentFileName()));
  // The name the archive gets, not the temporary one a replacing run writes under.
  Label5.setText(QString::fromStdString(FRunArchive));
}
