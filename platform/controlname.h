#pragma once

#include <QString>

class QObject;
class QWidget;

namespace kv {

// Gives a control its designed name: the objectName, and (because the
// accessibility bridge does not export objectName) its accessible
// description, so that the program can be driven from outside.
void setControlName(QWidget *w, const QString &name);

// The designed name of an element of a control array: "NITI(5)".
QString arrayName(const QString &base, int index);

} // namespace kv
