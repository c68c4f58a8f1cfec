#pragma once
// The manager's forms on a real X server with a window manager (scripts/with-desktop.sh): real
// message boxes that the window manager activates and a "user" answers once they are active, and
// the captions as the window manager reads them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/application.h"
#include "platform/hooks.h"

namespace desktop {

// The caption of a window as the window manager shows it (_NET_WM_NAME).
inline std::string WindowManagerCaption(const QWidget& w) {
  QProcess xprop;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", "C.UTF-8");
  xprop.setProcessEnvironment(env);
  xprop.start("xprop", {"-id", QString::number(w.winId()), "_NET_WM_NAME"});
  if (!xprop.waitForFinished(5000)) return "(xprop did not answer)";
  // _NET_WM_NAME(UTF8_STRING) = "caption"
  const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
  const qsizetype first = out.indexOf('"');
  const qsizetype last = out.lastIndexOf('"');
  if (first < 0 || last <= first) return "(no caption: " + out.toStdString() + ")";
  return out.mid(first + 1, last - first - 1).replace("\\\"", "\"").toStdString();
}

// Asks the window manager to close w, as its close button does (_NET_CLOSE_WINDOW): the window
// manager then sends the window its WM_DELETE_WINDOW. False when there is no X connection.
inline bool CloseByWindowManager(const QWidget& w) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return false;
  xcb_connection_t* c = x11->connection();
  static constexpr char kName[] = "_NET_CLOSE_WINDOW";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
  if (!atom) return false;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(w.winId());
  event.type = atom->atom;
  event.data.data32[0] = XCB_CURRENT_TIME;
  event.data.data32[1] = 2;  // the request comes from the user
  std::free(atom);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(c);
  return true;
}

// Runs xdotool with args, as a user's mouse and keyboard act on the X server; false when it
// failed.
inline bool XdoTool(const QStringList& args) {
  QProcess xdotool;
  xdotool.start("xdotool", args);
  return xdotool.waitForFinished(5000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// An X property of window as 32-bit values (window ids, atoms); empty where it is not set.
inline std::vector<uint32_t> WindowProperty(uint32_t window, const char* name, xcb_atom_t type) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return {};
  xcb_connection_t* c = x11->connection();
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (!atom) return {};
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom->atom, type, 0, 4096), nullptr);
  std::free(atom);
  std::vector<uint32_t> values;
  if (reply && reply->format == 32) {
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

// The windows the window manager manages, from the bottom of the stack to the top.
inline std::vector<uint32_t> ClientStacking() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return {};
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11->connection())).data->root;
  return WindowProperty(root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
}

// Where w stands in the window manager's stack (0 the bottom), -1 where it is not in it.
inline int StackPlace(const QWidget& w) {
  const std::vector<uint32_t> stack = ClientStacking();
  for (size_t i = 0; i < stack.size(); ++i) {
    if (stack[i] == static_cast<uint32_t>(w.winId())) return static_cast<int>(i);
  }
  return -1;
}

// The window that w is transient for (WM_TRANSIENT_FOR), 0 for none.
inline uint32_t TransientFor(const QWidget& w) {
  const std::vector<uint32_t> values =
      WindowProperty(static_cast<uint32_t>(w.winId()), "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW);
  return values.empty() ? 0 : values[0];
}

// Every box the programs show goes through the real QMessageBox. A user clicks its default button
// once the window manager has made it the active window; the box's texts and buttons are kept.
class RealBoxes {
 public:
  struct Box {
    std::string caption;
    std::string text;
    std::vector<std::string> buttons;  // in their order on the box
    std::string windowCaption;         // as the window manager shows it
    bool activated = false;            // the window manager made it the active window
  };

  RealBoxes() {
    platform::SetMessageBoxHandler([this](const std::string& text, const std::string& caption, uint32_t flags) {
      boxes_.push_back(Box{caption, text, {}, {}, false});
      const size_t index = boxes_.size() - 1;
      QTimer user;
      QElapsedTimer waited;
      waited.start();
      user.setInterval(20);
      QObject::connect(&user, &QTimer::timeout, [this, index, &user, &waited] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        const bool active = box->isActiveWindow();
        // A box that never becomes active is answered all the same, and the test says so.
        if (!active && waited.elapsed() < kActivationBound) return;
        Box& seen = boxes_[index];
        seen.activated = active;
        for (QAbstractButton* b : box->buttons()) seen.buttons.push_back(b->text().toStdString());
        seen.windowCaption = WindowManagerCaption(*box);
        user.stop();
        if (QPushButton* def = box->defaultButton()) QTest::mouseClick(def, Qt::LeftButton);
      });
      user.start();
      return platform::ShowQtMessageBox(text, caption, flags);
    });
  }
  ~RealBoxes() { platform::SetMessageBoxHandler(nullptr); }
  RealBoxes(const RealBoxes&) = delete;
  RealBoxes& operator=(const RealBoxes&) = delete;

  const std::vector<Box>& Boxes() const { return boxes_; }
  void Clear() { boxes_.clear(); }

 private:
  static constexpr int kActivationBound = 3000;
  std::vector<Box> boxes_;
};

// Returns once a call queued now has run, so every event queued before it has been delivered:
// what an input set off within the program (a close deferred to the event loop, say) has happened
// by then, and a test may say that it did not happen.
inline bool QueuedEventsDelivered(int timeoutMs = 3000) {
  auto reached = std::make_shared<bool>(false);
  QMetaObject::invokeMethod(qApp, [reached] { *reached = true; }, Qt::QueuedConnection);
  return QTest::qWaitFor([reached] { return *reached; }, timeoutMs);
}

}  // namespace desktop
