/*
 * Names widgets for access from outside and forms the names of control array elements, index in
 * parentheses.
 */
#include "platform/controlname.h"

#include <QWidget>

namespace kv {

void setControlName(QWidget *w, const QString &name)
{
    w->setObjectName(name);
    w->setAccessibleDescription(name);
}

QString arrayName(const QString &base, int index)
{
    return base + QLatin1Char('(') + QString::number(index) + QLatin1Char(')');
}

} // namespace kv
