/*
 * Builds the form that adds a new task. At each activation it copies info, warn, addf, deff and
 * the root folder from the main window's settings, then resets every field and choice to its
 * default. While the user types, the backup-folder field follows the root folder and the task name
 * as addf and deff direct, and the folder buttons set FolderTarget before showing the chooser
 * Form3. Create checks the fields, makes the backup folder when addf is "1", appends the record to
 * the task store and, when a log was chosen, writes the log's header.
 */
#include "manager/Add.h"

#include <filesystem>

#include "manager/Select.h"
#include "manager/TaskLog.h"
#include "manager/TaskStore.h"
#include "platform/files.h"
#include "platform/gui/application.h"
#include "platform/hooks.h"

// Set to the newest form at construction; the destructor clears it only while it still points at
// that form, so an older form's destruction leaves a newer one reachable.
TForm2* Form2 = nullptr;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TForm2::TForm2(QWidget* parent) : TTaskEditorForm(parent, "Новая задача", "", true) {
  Form2 = this;
  for (QToolButton* b : {&SpeedButton1, &SpeedButton2}) {
    b->setText("...");
    b->setToolTip("Выбор каталога");
  }
  SpeedButton1.setGeometry(FolderButtonRect(Edit2));
  SpeedButton2.setGeometry(FolderButtonRect(Edit3));
  // The first letter is a Latin C, as the form has always shown it.
  xpCheckBox1.SetCaption("C" "оздавать папку с именем задачи");
  xpCheckBox1.setGeometry(FolderBoxRect());
  PlaceButtons(xpButton1, "Создать", xpButton2, "Отменить");
  OrderTabs({&Edit2, &SpeedButton1, &Edit3, &SpeedButton2, &xpCheckBox1}, xpButton1, xpButton2);

  connect(&Edit1, &QLineEdit::textChanged, this, [this] { platform::RunGuarded([this] { Edit1Change(); }); });
  connect(&SpeedButton1, &QToolButton::clicked, this, [this] { platform::RunGuarded([this] { SpeedButton1Click(); }); });
  connect(&SpeedButton2, &QToolButton::clicked, this, [this] { platform::RunGuarded([this] { SpeedButton2Click(); }); });
  xpCheckBox1.OnClick = [this](TObject* s) { xpCheckBox1Click(s); };
  xpButton1.OnClick = [this](TObject* s) { xpButton1Click(s); };
  xpButton2.OnClick = [this](TObject* s) { xpButton2Click(s); };
}

TForm2::~TForm2() {
  if (Form2 == this) Form2 = nullptr;
}

std::string TForm2::TaskFolder() const {
  // Without a root folder there is no task folder: the name alone would make a folder at the
  // top of the file system.
  if (FRootFolder.empty()) return std::string();
  const std::string name = TypedName();
  // A root with a final slash gets none added: root "/backup/" or "/backup" with task "Docs" both
  // give "/backup/Docs".
  return FRootFolder.back() == '/' ? FRootFolder + name : FRootFolder + "/" + name;
}

void TForm2::FormActivate() {
  const TSettingsCopies& main = MainSettings();
  FSettings.info = main.info;
  FSettings.warn = main.warn;
  FSettings.addf = main.addf;
  FSettings.deff = main.deff;
  FRootFolder = main.rootf;

  // With deff "1" the checkbox, the folder button and the folder field are locked; the field then
  // changes only through Edit1Change.
  const bool ownFolder = FSettings.deff != "1";
  xpCheckBox1.SetEnabled(ownFolder);
  SpeedButton2.setEnabled(ownFolder);
  Edit3.setEnabled(ownFolder);
  xpCheckBox1.SetChecked(FSettings.addf == "1");

  SetPickersToNow();

  Edit1.clear();
  Edit2.clear();
  Edit3.setText(Q(FRootFolder));
  Edit4.setText("Backup");
  Edit5.clear();

  RadioButton1.setChecked(true);
  RadioButton3.setChecked(true);
  RadioButton6.setChecked(true);
  // Without a log there is no log name to give, whatever an earlier visit chose.
  Edit5.setEnabled(false);
  DisableSchedule();
  StartInNameField();
}

void TForm2::Edit1Change() {
  // Only when both flags are "1" does the folder track each keystroke: root "/b" and name "Docs"
  // give "/b/Docs", and an empty root leaves it empty.
  if (FSettings.addf == "1" && FSettings.deff == "1") Edit3.setText(Q(TaskFolder()));
}

// Ticking shows the task's own folder below the root; unticking goes back to the root itself.
void TForm2::xpCheckBox1Click(TObject*) { Edit3.setText(Q(xpCheckBox1.Checked() ? TaskFolder() : FRootFolder)); }

void TForm2::SpeedButton1Click() {
  FolderTarget = kFolderToSource;
  if (Form3) Form3->ShowModal();
}

void TForm2::SpeedButton2Click() {
  FolderTarget = kFolderToRoot;
  // A chooser closed without a choice changes nothing, and makes no folder either.
  if (!Form3 || !Form3->ShowModal()) return;
  Edit3.setText(Q(xpCheckBox1.Checked() ? TaskFolder() : FRootFolder));
  if (!xpCheckBox1.Checked()) return;
  std::error_code ec;
  // create_directory gives false when the folder already stands, and then the name and folder
  // fields are emptied, so both must be entered again.
  if (!std::filesystem::create_directory(Edit3.text().toStdString(), ec)) {
    platform::MessageBox(
        "Папка для резервной копии создана ранее, возможно она используется другой задачей. Нерекомендуется "
        "создавать две задачи с одинаковым именем, что может привести к путанице резервных копий при попытке "
        "востановить информацию определённой задачи!",
        "Предупреждение!", platform::MB_OK | platform::MB_ICONWARNING);
    Edit1.clear();
    Edit3.clear();
  }
}

bool TForm2::TaskNameUsable(const std::string& name) const {
  // A name "." or ".." would make the task's folder the root folder or the one above it, whose
  // files a deletion of the task removes.
  if (name == "." || name == ".." || name.find('/') != std::string::npos) {
    ShowError("Название задачи не может быть \".\" или \"..\" и не может содержать знак \"/\": из него составляются "
              "имена папки резервных копий и файла протокола!");
    return false;
  }
  return true;
}

void TForm2::xpButton1Click(TObject*) {
  // An empty task name also empties the folder field.
  if (TypedName().empty()) {
    ShowError("Не определено имя задачи!");
    Edit3.clear();
    return;
  }
  if (Edit2.text().isEmpty() || Edit3.text().isEmpty()) {
    ShowError("Не определены пути для выполнения задачи!");
    return;
  }
  // The archive name is trimmed and gets ".zip" appended: "Backup" gives "Backup.zip". The
  // record's fields are numbered from 1, hence each index "- 1".
  const TTaskRecord fields = TaskFields(TrimmedTaskValue(Edit4.text().toStdString()) + ".zip");
  // The checks stop at the first that fails, and nothing is written before all of them pass.
  if (!FieldsStorable(fields) || !TaskNameUsable(fields[TaskName - 1]) ||
      !ArchiveNameUsable(fields[ArchiveName - 1]) || !LogFileUsable(fields)) {
    return;
  }

  // The folder is made before the record is stored, so the stored task already has its backup
  // folder when the making succeeds.
  if (FSettings.addf == "1") platform::MakeDirectory(fields[BackupDir - 1]);  // the result does not matter
  AppendTaskRecord(fields);
  // Only with a log chosen (RadioButton7) does the new log get its header.
  if (RadioButton7.isChecked()) WriteTaskLogHeader(fields[LogFlag - 1], fields[LogFile - 1]);
  if (FSettings.info == "1") {
    platform::MessageBox("Новая задача успешно добавлена в список установленных задач", "Резутьтат",
                         platform::MB_OK | platform::MB_ICONINFORMATION);
  }
  CloseToMainWindow();
}

void TForm2::xpButton2Click(TObject*) { close(); }
