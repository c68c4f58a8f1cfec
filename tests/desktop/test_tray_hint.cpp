// The executor's tray icon on a tray, the mouse resting on it: its hint follows the executor's
// state as a run starts and ends, whether the tooltip of the old state is still up or has gone,
// and every new hover shows the state of the moment.
#include <QCursor>
#include <QPixmap>
#include <QToolTip>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "executor/Trayloom.h"
#include "tests/desktop/desktop_support.h"
#include "tests/desktop/tray_host.h"

namespace {

constexpr const char* kIdle = "Tarvelo - Исполнитель";
constexpr const char* kRun = "Выполнение задачи Документы";
constexpr int kBound = 5000;

// What a run of the executor does to its icon at its start and at its end.
void StartRun(TTrayloom& t) {
  t.SetCycleIcons(true);
  t.SetHint(kRun);
}
void EndRun(TTrayloom& t) {
  t.SetCycleIcons(false);
  t.SetHint(kIdle);
  t.SetIconIndex(0);
}

// Moves the mouse onto to in a few steps, each seen by the program, as a hand moves it; false
// when a step is not seen.
bool MoveMouse(QPoint to) {
  int moves = 0;
  struct Counter : QObject {
    int& seen;
    explicit Counter(int& s) : seen(s) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::MouseMove) ++seen;
      return false;
    }
  } counter(moves);
  qApp->installEventFilter(&counter);
  for (int step = 3; step >= 0; --step) {
    const int before = moves;
    QCursor::setPos(to - QPoint(step, step));
    if (!QTest::qWaitFor([&] { return moves > before; }, kBound)) break;
  }
  qApp->removeEventFilter(&counter);
  return moves >= 4;
}

// Eight images of different colours, as the executor cycles through during a run.
std::vector<QIcon> Images() {
  std::vector<QIcon> images;
  for (int i = 0; i < 8; ++i) {
    QPixmap image(22, 22);
    image.fill(QColor::fromHsv(i * 40, 200, 200));
    images.emplace_back(image);
  }
  return images;
}

// The icon as the executor shows it: its images, the cycle period, the idle hint.
void ShowAsTheExecutorDoes(TTrayloom& t) {
  t.SetIconList(Images());
  t.SetCycleInterval(450);
  t.SetHint(kIdle);
  t.SetIconVisible(true);
  t.SetIconIndex(0);
  t.Loaded();
}

bool TipShows(const char* text) {
  return QTest::qWaitFor([text] { return QToolTip::isVisible() && QToolTip::text() == QString::fromUtf8(text); },
                         kBound);
}

TEST(TrayHint, FollowsTheExecutorUnderTheRestingMouseAndOnEveryHover) {
  desktop::TrayHost host;
  ASSERT_TRUE(host.Running());
  TTrayloom t;
  ShowAsTheExecutorDoes(t);
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.Docked() == 1 && t.TrayIcon()->geometry().isValid(); }, kBound));
  // The icon settles in the tray's strip once it is embedded.
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.TrayIcon()->geometry().top() > 0; }, kBound));
  const QPoint onIcon = t.TrayIcon()->geometry().center();
  const QPoint away(100, 100);

  struct Case {
    const char* change;
    std::function<void(TTrayloom&)> before;  // the state the icon is in first
    std::function<void(TTrayloom&)> then;    // the state it changes to
    bool mouseOnIcon;
    bool tipUp;         // the tooltip of the first state is still up at the change; else it has gone
    const char* shows;  // the tooltip after the change; nullptr for none
  };
  const Case cases[] = {
      {"a run starts while the idle hint is up", EndRun, StartRun, true, true, kRun},
      {"a run starts after the idle hint has gone", EndRun, StartRun, true, false, kRun},
      {"the run ends while its hint is up", StartRun, EndRun, true, true, kIdle},
      {"the run ends after its hint has gone", StartRun, EndRun, true, false, kIdle},
      {"a run starts with the mouse elsewhere", EndRun, StartRun, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    QCursor::setPos(away);
    ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kBound));
    c.before(t);
    if (c.mouseOnIcon) {
      // A new hover shows the hint of the moment.
      ASSERT_TRUE(MoveMouse(onIcon));
      ASSERT_TRUE(TipShows(t.Hint().c_str()));
    }
    if (!c.tipUp) {
      // The tray takes its tooltip away after some seconds; the mouse stays.
      QToolTip::hideText();
      ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kBound));
    }
    c.then(t);
    if (c.shows) {
      EXPECT_TRUE(TipShows(c.shows)) << "shown: " << (QToolTip::isVisible() ? QToolTip::text().toStdString() : "none");
    } else {
      ASSERT_TRUE(desktop::QueuedEventsDelivered());
      EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
    }
  }
  EndRun(t);
  QCursor::setPos(away);
}

// Guards the hint of a running task against a new hover: a mouse that came onto the icon while a
// run cycled its images got no tooltip at all until the run ended, under trayer. Every hover
// during a run shows the run's hint, whether the mouse comes and goes or comes to rest there, on
// the tray of a Debian panel and on the test's own.
TEST(TrayHint, EveryHoverDuringARunShowsTheRunsHint) {
  const auto trayer = []() -> std::shared_ptr<void> {
    auto host = std::make_shared<desktop::DebianTrayHost>();
    return host->Running() ? host : nullptr;
  };
  struct Host {
    const char* name;
    std::function<std::shared_ptr<void>()> start;  // empty when the host could not be started
    bool afterIcon;  // the tray comes up after the icon was made, as a panel after the executor
  };
  const Host hosts[] = {
      {"trayer", trayer, false},
      {"trayer, started after the executor's icon", trayer, true},
      {"the test's own tray",
       []() -> std::shared_ptr<void> {
         auto host = std::make_shared<desktop::TrayHost>();
         return host->Running() ? host : nullptr;
       },
       false},
  };
  for (const Host& h : hosts) {
    SCOPED_TRACE(h.name);
    std::shared_ptr<void> host = h.afterIcon ? nullptr : h.start();
    TTrayloom t;
    ShowAsTheExecutorDoes(t);
    if (h.afterIcon) host = h.start();
    ASSERT_TRUE(host) << "the tray did not start";
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.TrayIcon()->geometry().isValid() && t.TrayIcon()->geometry().top() > 0; },
                                kBound))
        << "the icon was not docked";
    const QPoint onIcon = t.TrayIcon()->geometry().center();
    StartRun(t);
    for (int hover = 1; hover <= 4; ++hover) {
      SCOPED_TRACE("hover " + std::to_string(hover) + (hover % 2 ? ", the mouse passing" : ", the mouse resting"));
      QCursor::setPos(QPoint(100, 100));
      ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kBound));
      // Let the images change a few times before the mouse comes.
      QTest::qWait(1000);
      // The user's pointer, in a few steps onto the icon.
      for (int step = 6; step >= 0; --step) {
        const QPoint at = onIcon - QPoint(step * 8, step * 4);
        ASSERT_TRUE(desktop::XdoTool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
        QTest::qWait(30);
      }
      EXPECT_TRUE(TipShows(kRun)) << "shown: " << (QToolTip::isVisible() ? QToolTip::text().toStdString() : "none");
      // A resting mouse keeps the hint up while the images go on changing.
      if (hover % 2 == 0) {
        QTest::qWait(2000);
        EXPECT_TRUE(QToolTip::isVisible() && QToolTip::text() == QString::fromUtf8(kRun)) << "the hint went";
      }
    }
    EndRun(t);
    QCursor::setPos(QPoint(100, 100));
  }
}

}  // namespace
