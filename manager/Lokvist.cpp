/*
 * Shows the selected task's log read-only, with a button that rewrites the log to its header
 * alone. At each activation the form takes SelectedTask, or nothing when that number lies outside
 * 1 to TaskCount-1, and then loads the log file. The file's bytes are converted from code page
 * 1251 to UTF-8 and shown as plain text without wrapping.
 */
#include "manager/Lokvist.h"


#include "manager/Kalvenor.h"
#include "manager/TaskLog.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/gui/application.h"

namespace {

constexpr int kClientWidth = 520;
constexpr int kClientHeight = 420;

}  // namespace

TForm9::TForm9(QWidget* parent) : TCentredDialog(parent, "Просмотр отчётов", kClientWidth, kClientHeight) {
  Label1.setText("Название задачи");
  Label1.setGeometry(12, 12, 110, 21);
  Edit1.setReadOnly(true);
  Edit1.setGeometry(124, 12, kClientWidth - 136, 21);
  RichEdit1.setReadOnly(true);
  RichEdit1.setAcceptRichText(false);
  RichEdit1.setLineWrapMode(QTextEdit::NoWrap);
  RichEdit1.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1.setGeometry(12, 42, kClientWidth - 24, kClientHeight - 42 - 49);

  QFont bold = font();
  bold.setBold(true);
  xpButton1.SetCaption("Очистить");
  xpButton2.SetCaption("Выход");
  const int top = kClientHeight - 37;
  xpButton1.setGeometry(kClientWidth / 2 - 95 - 8, top, 95, 25);
  xpButton2.setGeometry(kClientWidth / 2 + 8, top, 95, 25);
  for (TxpButton* b : {&xpButton1, &xpButton2}) b->SetFont(bold);
  xpButton1.OnClick = [this](TObject* s) { xpButton1Click(s); };
  xpButton2.OnClick = [this](TObject* s) { xpButton2Click(s); };
}



void TForm9::FormActivate() {
  // A task deleted while the view was open leaves nothing to show.
  FTask = SelectedTask > 0 && SelectedTask < TaskCount ? SelectedTask : 0;
  if (!FTask) {
    Edit1.clear();
    RichEdit1.clear();
    return;
  }
  Edit1.setText(QString::fromStdString(TaskTable(TaskName, FTask)));
  LoadLog();
}

void TForm9::LoadLog() {
  const std::string path = TaskLogPath(TaskTable(LogFile, FTask));
  std::string bytes;
  try {
    bytes = ReadLogBytes(path);
  } catch (const EInOutError& e) {
    // The read error is raised again as EFOpenError with the path in its text, so the message
    // names the file that could not be read.
    throw EFOpenError("Cannot open file \"" + path + "\": " + e.what());
  }
  QString text = QString::fromStdString(platform::Cp1251ToUtf8(bytes));
  // CRLF line ends become a single newline, so each log line shows as exactly one line in the
  // view.
  text.replace("\r\n", "\n");
  RichEdit1.setPlainText(text);
}

void TForm9::xpButton1Click(TObject*) {
  if (!FTask) return;
  // No question first: the view is asked to empty the log, and the header stays.
  WriteTaskLogHeader(TaskTable(LogFlag, FTask), TaskTable(LogFile, FTask));
  RichEdit1.clear();
  // Reloaded from the file, the view shows the header that was just written rather than an empty
  // page.
  LoadLog();
}

void TForm9::xpButton2Click(TObject*) { close(); }
