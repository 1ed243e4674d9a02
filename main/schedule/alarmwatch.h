#pragma once
// The clock of the main window and the watch over today's alarm.

#include <QObject>

namespace kv {

class FRMMAIN;

class AlarmWatch : public QObject
{
    Q_OBJECT
public:
    explicit AlarmWatch(FRMMAIN *main);

private:
    FRMMAIN *m_main;
};

} // namespace kv
