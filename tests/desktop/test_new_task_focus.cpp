// The new-task form on a desktop whose window manager gives the focus back to the control that
// had it: the first visit took what the user typed in "Название задачи", every later one sent it
// to the button that ended the visit before, and a name typed at once was lost. Every visit
// starts in the name field, however the one before ended.
#include <QWindow>

#include <functional>

#include "tests/desktop/desktop_support.h"
#include "tests/manager/task_editor_fixture.h"

namespace {

class NewTaskFocus : public editor::EditorTest {
 protected:
  // Opens the form from the main window's toolbar, as the user does.
  void Visit(TForm2& add) {
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get(), 3000));
    editor::Click(&form_->ToolButton6);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&add, 3000));
  }
  // Types on the keyboard into whatever the window has focused, as a user types at once.
  static void TypeAtOnce(TForm2& add, const QString& text) {
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, add.windowHandle(), Qt::Key_unknown, QString(c),
                                                    Qt::NoModifier);
  }
};

TEST_F(NewTaskFocus, EveryVisitStartsInTheNameFieldHoweverTheLastOneEnded) {
  desktop::RealBoxes boxes;
  EditorSettings("0", "0", "1", home_);
  Store({});
  Open();
  TForm2& add = *new_;
  struct Case {
    const char* ending;
    std::function<void()> end;
  };
  int made = 0;
  // The folders, as the folder chooser puts them there.
  const auto choosePaths = [&] {
    add.Edit2.setText(QString::fromStdString(source_));
    add.Edit3.setText(QString::fromStdString(root_));
  };
  const Case cases[] = {
      {"the first visit, ended by \"Отменить\"", [&] { editor::Click(&add.xpButton2); }},
      {"a visit ended by \"Создать\"",
       [&] {
         choosePaths();
         editor::Click(&add.xpButton1);
         ++made;
       }},
      {"a visit ended by \"Создать\" again", [&] {
         choosePaths();
         editor::Click(&add.xpButton1);
         ++made;
       }},
      {"a visit ended by \"Отменить\"", [&] { editor::Click(&add.xpButton2); }},
      {"a visit ended by the window's close button", [&] { ASSERT_TRUE(desktop::CloseByWindowManager(add)); }},
      {"a visit ended by \"Отменить\" from the keyboard",
       [&] {
         add.xpButton2.setFocus();
         QTest::keyClick(add.windowHandle(), Qt::Key_Space);
       }},
      {"a visit ended by \"Создать\" after a refusal", [&] {
         editor::Click(&add.xpButton1);  // no source folder: refused, the form stays
         ASSERT_TRUE(QTest::qWaitFor([&] { return add.isActiveWindow(); }, 3000));
         choosePaths();
         editor::Click(&add.xpButton1);
         ++made;
       }},
  };
  int visit = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ending);
    Visit(add);
    const QString name = QString("Задача%1").arg(++visit);
    TypeAtOnce(add, name);
    EXPECT_EQ(QApplication::focusWidget(), &add.Edit1);
    EXPECT_EQ(add.Edit1.text(), name) << "the typed name went elsewhere";
    c.end();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !add.isVisible(); }, 3000))
        << (boxes.Boxes().empty() ? "no box" : "box: " + boxes.Boxes().back().text);
  }
  // The names typed reached the store.
  const std::string store = platform::Cp1251ToUtf8(StoreNow());
  for (const char* name : {"Задача2|", "Задача3|", "Задача7|"}) EXPECT_NE(store.find(name), std::string::npos) << name;
  EXPECT_EQ(made, 3);
}

}  // namespace
