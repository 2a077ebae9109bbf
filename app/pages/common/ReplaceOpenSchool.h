#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace orvanta {

// The one way the window puts another file in place of the open school (a
// backup restored, a consultant sandbox opened or left): `replace` runs the
// store's operation, whose long steps leave the window's thread while a
// modal box over `parent` says what is being done; the portal goes on
// answering meanwhile and the window's timers are held (SchoolReplacement).
// Asked while another replacement runs, it refuses with `error` and does
// nothing. The window signs out when a school other than the one signed in
// to stands afterwards (MainWindow hears the store's announcement).
[[nodiscard]] bool replaceOpenSchool(
    QWidget *parent, const std::function<bool(QString *error)> &replace, QString *error);

} // namespace orvanta
