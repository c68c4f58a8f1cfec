// The backup form while it runs, on a desktop whose window manager raises what the user clicks:
// the main window's close is refused during the run, but the refusal left the main window raised
// over the run's form, whose progress vanished behind a window that would neither close nor say
// why. The run's form is transient for the main window, so it stays above it whatever raises
// the main window, and a refused close leaves the stacking as it was.
#include <functional>

#include "manager/backup.h"
#include "tests/desktop/desktop_support.h"
#include "tests/manager/archiveform_fixture.h"

namespace {

// A left click at p on the screen.
bool ClickAt(QPoint p) {
  return desktop::XdoTool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
}

// A point of w's title bar, left of its buttons, as the window manager has drawn it.
QPoint OnTitleBar(const QWidget& w) {
  const QRect frame = w.frameGeometry();
  return {frame.left() + 30, frame.top() + (w.geometry().top() - frame.top()) / 2};
}

class RunAbove : public archiveform::ArchiveFormTest {};

TEST_F(RunAbove, TheRunsFormStaysAboveTheMainWindowWhoseCloseIsRefused) {
  desktop::RealBoxes boxes;
  Task("new", "Backup.zip", "0", "0");
  LargeFiles(3, 2 << 20);
  OpenWithTask();
  TForm5 run;
  TForm1& main = *form_;
  struct Case {
    const char* attempt;
    std::function<bool()> close;  // false when the attempt could not be made
  };
  const Case cases[] = {
      {"the window manager's close request", [&] { return desktop::CloseByWindowManager(main); }},
      {"a click on the main window's title bar, then its close request",
       [&] { return ClickAt(OnTitleBar(main)) && desktop::CloseByWindowManager(main); }},
      {"a click on the main window's title bar, then Alt+F4",
       [&] { return ClickAt(OnTitleBar(main)) && desktop::XdoTool({"key", "alt+F4"}); }},
      {"a click on \"Выход\" of the main window's toolbar",
       [&] { return ClickAt(main.ToolButton1.mapToGlobal(main.ToolButton1.rect().center())); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attempt);
    main.activateWindow();
    ASSERT_TRUE(testsupport::WaitUntilActive(main));
    ShowFrom(main.ToolButton5, run);
    EXPECT_EQ(desktop::TransientFor(run), static_cast<uint32_t>(main.winId())) << "the run's form is the main window's";

    bool attempted = false;
    int before[2] = {-1, -1}, after[2] = {-1, -1};
    const auto progress = run.Zip1.OnProgress;
    run.Zip1.OnProgress = [&](TObject* sender, uint8_t byFile, uint8_t byArchive) {
      if (!attempted) {
        attempted = true;
        before[0] = desktop::StackPlace(main);
        before[1] = desktop::StackPlace(run);
        EXPECT_TRUE(c.close()) << "the attempt could not be made";
        // The window manager has acted once the stack no longer changes.
        std::vector<uint32_t> stack = desktop::ClientStacking();
        for (int settled = 0; settled < 5;) {
          QTest::qWait(40);
          const std::vector<uint32_t> now = desktop::ClientStacking();
          settled = now == stack ? settled + 1 : 0;
          stack = now;
        }
        after[0] = desktop::StackPlace(main);
        after[1] = desktop::StackPlace(run);
        EXPECT_TRUE(main.isVisible()) << "the main window closed under the run";
      }
      progress(sender, byFile, byArchive);
    };
    archiveform::ArchiveFormTest::Click(run.xpButton1);
    run.Zip1.OnProgress = progress;
    ASSERT_TRUE(attempted) << "the run ended before its first progress"
                           << (boxes.Boxes().empty() ? "" : ": " + boxes.Boxes().back().text);
    EXPECT_GT(before[1], before[0]) << "the run's form stood below the main window";
    EXPECT_GT(after[1], after[0]) << "the run's form went below the main window";
    EXPECT_TRUE(main.isVisible());
    archiveform::ArchiveFormTest::Click(run.xpButton2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.isVisible(); }, 3000));
  }
  EXPECT_EQ(Run("unzip -tq " + Quoted(backup_ + "/Backup.zip")), 0);
}

}  // namespace
