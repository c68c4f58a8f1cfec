/*
 * The task-parameters form. Activation loads the selected row of TaskTable into the edits, radio
 * buttons and schedule controls, and "Изменить" stores what the form holds. Key presses in the
 * name and path fields reach eventFilter, whose handlers warn against changing them when the warn
 * setting is "1". Saving writes a copy of the table to the store and only then replaces TaskTable.
 * After that, depending on the log radio buttons, the old log is deleted or a new one is begun
 * with its header. SelectedTask is checked both on activation and on save, since the row may have
 * gone.
 */
#include "manager/prefrens.h"

#include <QKeyEvent>
#include <QSignalBlocker>

#include <exception>

#include "manager/Kalvenor.h"
#include "manager/TaskLog.h"
#include "manager/TaskStore.h"
#include "platform/files.h"
#include "platform/gui/application.h"
#include "platform/hooks.h"

TForm4* Form4 = nullptr;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Row 0 and rows at or beyond TaskCount are not a selection; with TaskCount 4, only rows 1 to 3
// count.
bool IsSelectedTask(int32_t task) { return task > 0 && task < TaskCount; }

// Tab moves on and a modifier alone is no key of the field's text.
bool IsFieldKey(const QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr: return false;
    default: return true;
  }
}

}  // namespace

TForm4::TForm4(QWidget* parent) : TTaskEditorForm(parent, "Параметры задачи", ".zip", false) {
  Form4 = this;
  Edit1.setReadOnly(true);
  PlaceButtons(xpButton2, "Изменить", xpButton1, "Выход");
  OrderTabs({&Edit2, &Edit3}, xpButton2, xpButton1);
  // The filter lets eventFilter see key presses on these three fields before the fields handle
  // them.
  for (QLineEdit* edit : {&Edit1, &Edit2, &Edit3}) edit->installEventFilter(this);
  xpButton1.OnClick = [this](TObject* s) { xpButton1Click(s); };
  xpButton2.OnClick = [this](TObject* s) { xpButton2Click(s); };
}

TForm4::~TForm4() {
  if (Form4 == this) Form4 = nullptr;
}

bool TForm4::eventFilter(QObject* watched, QEvent* e) {
  // Only key presses are examined; any other event passes straight to the base filter.
  if (e->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(e);
    if (IsFieldKey(key)) {
      // Edit1 is read-only, so it warns only for a key that produces text. Edit2 and Edit3 warn on
      // any key other than Tab or a lone modifier.
      if (watched == &Edit1 && !key->text().isEmpty()) platform::RunGuarded([this] { Edit1KeyPress(); });
      if (watched == &Edit2) platform::RunGuarded([this] { Edit2KeyDown(); });
      if (watched == &Edit3) platform::RunGuarded([this] { Edit3KeyDown(); });
    }
  }
  // The event is always passed on after the warning, so the warning never swallows the key.
  return TTaskEditorForm::eventFilter(watched, e);
}

void TForm4::ShowStoredDate(const std::string& text, bool used) {
  try {
    // A stored date that fails to parse leaves the picker at the moment SetPickersToNow set. The
    // error is shown only when the task's kind uses a date.
    DateTimePicker1.setDate(ReadDate(text));
  } catch (const EConvertError& e) {
    if (used) platform::ShowException(e);
  }
}

void TForm4::ShowStoredTime(const std::string& text) {
  try {
    DateTimePicker2.setTime(ReadTime(text));
  } catch (const EConvertError& e) {
    // Every automatic kind enables the time picker, so a stored time that fails to parse is always
    // reported.
    platform::ShowException(e);
  }
}

void TForm4::FormActivate() {
  const int32_t s = SelectedTask;
  // The task was deleted meanwhile: there is nothing to show or to store.
  if (!IsSelectedTask(s)) {
    close();
    return;
  }
  const TSettingsCopies& main = MainSettings();
  // The three settings are copied from the main settings on every activation, so changes made
  // there since the last visit apply.
  FSettings.info = main.info;
  FSettings.warn = main.warn;
  FSettings.addf = main.addf;
  StartInNameField();

  // A task that has no date or time of its own shows this moment, as a new task does, and never
  // what an earlier visit left in the pickers.
  SetPickersToNow();
  Edit1.setText(Q(TaskTable(TaskName, s)));
  Edit2.setText(Q(TaskTable(SourceDir, s)));
  Edit3.setText(Q(TaskTable(BackupDir, s)));
  Edit5.setText(Q(TaskTable(LogFile, s)));
  Edit4.setText(Q(TaskTable(ArchiveName, s)));

  const std::string mode = TaskTable(Mode, s);
  // Any mode other than kOnDemand checks RadioButton2, but only kAutomatic loads the schedule
  // below. Any other mode value leaves the schedule controls untouched.
  if (mode != kOnDemand) {
    RadioButton2.setChecked(true);
  } else {
    DisableSchedule();
    RadioButton1.setChecked(true);
  }
  if (mode == kAutomatic) {
    const std::string kind = TaskTable(Kind, s);
    ComboBox1.setEnabled(true);
    {
      const QSignalBlocker blocker(&ComboBox1);  // the kind is applied here, below
      ComboBox1.setCurrentText(Q(kind));
    }
    // For a kind that KindInputs does not know, the pickers and the weekday combo are left as they
    // were.
    if (const auto inputs = KindInputs(kind)) {
      DateTimePicker1.setEnabled(inputs->date);
      ShowStoredDate(TaskTable(StartDate, s), inputs->date);
      DateTimePicker2.setEnabled(true);
      ShowStoredTime(TaskTable(StartTime, s));
      ComboBox2.setEnabled(inputs->weekDay);
      ComboBox2.setCurrentText(Q(TaskTable(WeekDay, s)));
    }
  }

  const std::string copyType = TaskTable(CopyType, s);
  // A CopyType other than "new" or "add" checks neither button and leaves Edit4 as it was.
  if (copyType == "new") RadioButton3.setChecked(true);
  if (copyType == "add") RadioButton5.setChecked(true);
  if (copyType == "new" || copyType == "add") Edit4.setEnabled(true);

  const std::string logFlag = TaskTable(LogFlag, s);
  // Only "1" and "0" are recognised; any other LogFlag changes neither the radio buttons nor
  // Edit5.
  if (logFlag == "1") {
    RadioButton7.setChecked(true);
    Edit5.setEnabled(true);
  } else if (logFlag == "0") {
    RadioButton6.setChecked(true);
    Edit5.setEnabled(false);
  }
}

void TForm4::Edit1KeyPress() {
  // Every one of these warnings appears only when the warn setting is exactly "1"; any other value
  // lets the key through silently.
  if (FSettings.warn != "1") return;
  ShowError("Нельзя изменять имя задачи. Если задача не актуальна, просто удалите её, чтобы невозникало путаницы с "
            "резервными копиями!");
}

void TForm4::Edit2KeyDown() {
  if (FSettings.warn != "1") return;
  ShowError("Нельзя изменять пути выполнения задачи. Если задача не актуальна, просто удалите её, чтобы "
            "невозникало путаницы с резервными копиями!");
}

void TForm4::Edit3KeyDown() {
  if (FSettings.warn != "1") return;
  ShowError("Нельзя изменять пути выполнения задачи, это может привести к потере ранее созданных резервных копий. "
            "Если задача не актуальна, просто удалите её!");
}

void TForm4::xpButton2Click(TObject*) {
  // The checks run in this order: paths first, then the name, then the selection. The first one
  // that fails is the only message shown.
  if (Edit2.text().isEmpty() || Edit3.text().isEmpty()) {
    ShowError("Не определены пути для выполнения задачи!");
    return;
  }
  if (Edit1.text().isEmpty()) {
    ShowError("Не определено имя задачи!");
    return;
  }
  const int32_t s = SelectedTask;
  if (!IsSelectedTask(s)) {
    ShowError("Не выбрана задача!");
    return;
  }
  const TTaskRecord fields = TaskFields(Edit4.text().toStdString());
  // If any check fails, the method returns without storing anything.
  if (!FieldsStorable(fields) || !ArchiveNameUsable(fields[ArchiveName - 1]) || !LogFileUsable(fields)) return;

  // Both values are read before the table is replaced, because afterwards the row holds the new
  // LogFlag and LogFile.
  const bool hadLog = TaskTable(LogFlag, s) == "1";
  const std::string oldLogFile = TaskTable(LogFile, s);
  // The table takes the change only once the store holds it.
  TTaskTable table = TaskTable;
  // Record fields are numbered from 1 but the vector from 0: field f takes fields[f - 1].
  for (int32_t f = 1; f <= kStoredTaskFields; ++f) table(f, s) = fields[static_cast<size_t>(f - 1)];
  SaveTaskStore(table, TaskCount);
  TaskTable = std::move(table);

  // The old log goes only after the store no longer names it; "none" names no log.
  if (RadioButton6.isChecked() && hadLog && IsPlainLogFileName(oldLogFile)) {
    platform::DeleteFile(TaskLogPath(oldLogFile));  // a missing log is no error
  }
  if (RadioButton7.isChecked()) {
    // A log that exists keeps its entries; a new one begins with the header.
    const std::string path = TaskLogPath(fields[LogFile - 1]);
    // A file that is missing, or present but not recognised by IsTaskLogFile, is created or
    // emptied and given the header.
    if (!(platform::FileExists(path) && IsTaskLogFile(path))) WriteTaskLogHeader("1", fields[LogFile - 1]);
  }
  if (FSettings.info == "1") {
    platform::MessageBox("Изменения успешно сохранены.", "Изменение параметров задачи",
                         platform::MB_OK | platform::MB_ICONINFORMATION);
  }
  CloseToMainWindow();
}

void TForm4::xpButton1Click(TObject*) { close(); }
