#pragma once
// The program's own modules: shared objects with the code of a feature
// that most starts never use (the sync and iCalendar, the modem's serial
// port), opened when the feature is first used so that no start maps
// their libraries. A module is looked for beside the program (the build
// tree) and in the install's lib folder beside bin/, never in the current
// folder or along a search path, and a file that other users may replace
// is not loaded. Its one export is a factory that serves only a caller of
// the same interface and build.

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

namespace kv {

struct ModuleFile
{
    const char *fileName; // libkvexchange.so
    const char *factory; // the exported factory's name
    QString what; // the module in messages, followed by its path
};

// The files looked at, in order.
QStringList ModuleCandidates(const char *fileName);

// Calls the module's factory (its address given) with the interface and
// build the caller was made with; the module's object or nullptr.
using ModuleProbe = std::function<void *(void *factory)>;

// Finds, checks and opens the module and returns what probe made of its
// factory; nullptr with a message for the user (the file named) in error
// when the module is missing, refused or of another build. A module that
// served stays loaded to the end of the process.
void *LoadModule(const ModuleFile &file, const ModuleProbe &probe, QString *error);

// One module's object, loaded once per process; or made by a copy of its
// factory built into the program (the tests), which then stands in for it.
template<typename Object> class ModuleSlot
{
public:
    using Factory = Object *(*)(int interface, const char *build);

    ModuleSlot(ModuleFile file, int interface, const char *build)
        : m_file(std::move(file))
        , m_interface(interface)
        , m_build(build)
    { }

    void useBuiltIn(Factory factory)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_builtIn = factory;
        m_loaded = nullptr;
    }

    Object *load(QString *error)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        if (m_loaded)
            return m_loaded;
        if (m_builtIn) {
            m_loaded = m_builtIn(m_interface, m_build);
            if (!m_loaded && error)
                *error = m_file.what + QStringLiteral("がこのプログラムと組みになっていません。");
            return m_loaded;
        }
        m_loaded = static_cast<Object *>(LoadModule(
            m_file,
            [this](void *factory) -> void * { return reinterpret_cast<Factory>(factory)(m_interface, m_build); },
            error));
        return m_loaded;
    }

private:
    const ModuleFile m_file;
    const int m_interface;
    const char *const m_build;
    std::mutex m_mutex;
    Factory m_builtIn = nullptr;
    Object *m_loaded = nullptr;
};

} // namespace kv
