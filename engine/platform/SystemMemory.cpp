/*
 * Measures the memory of a process with its descendants and of the whole machine, through Win32
 * calls on Windows and the text files of /proc elsewhere. ProcessTreeByProcess maps processes to
 * their parents, climbs from each one towards the root to see whether it belongs to the tree, and
 * reads its sizes. ProcessTreeResident adds those up, and ReadMemoryFigures joins the sum with the
 * machine's totals. Nothing is kept between calls, so each reading scans the processes anew.
 */
#include "SystemMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <malloc.h>
#else
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#endif

namespace {
#ifndef Q_OS_WIN
// "Key:   12345 kB" lines of /proc files.
quint64 KbField(const QByteArray& text, const char* key) {
    // The colon belongs to the match, so "Pss" does not take a longer key such as "Pss_Anon". A
    // line "VmRSS:   12345 kB" gives 12345 * 1024 = 12641280 bytes; a missing key gives 0.
    const QByteArray k = QByteArray(key) + ':';
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith(k)) continue;
        const QList<QByteArray> parts = line.mid(k.size()).simplified().split(' ');
        return parts.isEmpty() ? 0 : parts[0].toULongLong() * 1024;
    }
    return 0;
}

QByteArray ReadProc(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, which KbField turns into 0.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Parent of every process, from /proc/<pid>/stat (the name in brackets may hold blanks).
QHash<qint64, qint64> ParentMap() {
    QHash<qint64, qint64> parents;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok) continue;
        const QByteArray stat = ReadProc(QStringLiteral("/proc/%1/stat").arg(pid));
        // The last bracket counts, as the name may hold brackets too: "12 (a) b) S 7 ..." leaves
        // "S 7 ...", where rest[0] is the state and rest[1] the parent, 7.
        const int close = stat.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (rest.size() > 1) parents.insert(pid, rest[1].toLongLong());
    }
    return parents;
}
#endif
} // namespace

quint64 ProcessTreeResident(qint64 pid) {
    quint64 total = 0;
    for (const ProcessResident& p : ProcessTreeByProcess(pid))
        total += p.Resident;
    return total;
}

QList<ProcessResident> ProcessTreeByProcess(qint64 pid) {
    QList<ProcessResident> out;
#ifdef Q_OS_WIN
    const DWORD root = pid ? DWORD(pid) : GetCurrentProcessId();
    QHash<DWORD, DWORD> parents;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap != INVALID_HANDLE_VALUE) {
        PROCESSENTRY32W pe{};
        // Process32FirstW fails unless the size is set first.
        pe.dwSize = sizeof pe;
        for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe))
            parents.insert(pe.th32ProcessID, pe.th32ParentProcessID);
        CloseHandle(snap);
    }
    for (auto it = parents.begin(); it != parents.end(); ++it) {
        DWORD p = it.key();
        bool inTree = p == root;
        // Windows keeps the parent id of a process that has ended and may give that id out again,
        // so a chain can break off or run in a circle: contains() ends the first, the limit of 16
        // steps the second. With root 10, parent 10 for 20 and parent 20 for 30, process 30 is
        // found after two steps.
        for (int depth = 0; !inTree && depth < 16 && parents.contains(p); ++depth) {
            p = parents.value(p);
            inTree = p == root;
        }
        if (!inTree) continue;
        // A process that has ended or refuses the query is left out of the list.
        if (HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, it.key())) {
            PROCESS_MEMORY_COUNTERS pmc{};
            if (GetProcessMemoryInfo(h, &pmc, sizeof pmc))
                out.append(
                    {qint64(it.key()),
                     it.key() == root ? QStringLiteral("program") : QStringLiteral("process"),
                     quint64(pmc.WorkingSetSize)});
            CloseHandle(h);
        }
    }
#else
    const qint64 root = pid ? pid : qint64(getpid());
    const QHash<qint64, qint64> parents = ParentMap();
    for (auto it = parents.begin(); it != parents.end(); ++it) {
        qint64 p = it.key();
        bool inTree = p == root;
        // The climb ends at pid 1, or at the 0 that stands for a pid absent from the map.
        for (int depth = 0; !inTree && depth < 32 && p > 1; ++depth) {
            p = parents.value(p, 0);
            inTree = p == root;
        }
        if (!inTree) continue;
        ProcessResident r;
        r.Pid = it.key();
        // A process that ended after the map was made stays in the list with sizes of 0.
        r.Resident = KbField(ReadProc(QStringLiteral("/proc/%1/status").arg(r.Pid)), "VmRSS");
        r.Proportional =
            KbField(ReadProc(QStringLiteral("/proc/%1/smaps_rollup").arg(r.Pid)), "Pss");
        if (r.Pid == root) {
            r.Role = QStringLiteral("program");
        } else {
            r.Role =
                QString::fromUtf8(ReadProc(QStringLiteral("/proc/%1/comm").arg(r.Pid)).trimmed());
            // Chromium rewrites a forked process's title into one line: blanks or NULs apart.
            QByteArray cmdline = ReadProc(QStringLiteral("/proc/%1/cmdline").arg(r.Pid));
            cmdline.replace('\0', ' ');
            for (const QByteArray& arg : cmdline.split(' '))
                if (arg.startsWith("--type=")) r.Role = QString::fromUtf8(arg.mid(7));
        }
        out.append(r);
    }
    // Renderers are forked from a zygote and keep its command line.
    QHash<qint64, QString> roles;
    // The roles are copied before any is changed: the loop below renames zygotes as it goes, and a
    // child must still see its parent's first role whatever the order. A zygote started by the
    // program itself keeps its role.
    for (const ProcessResident& r : out)
        roles.insert(r.Pid, r.Role);
    for (ProcessResident& r : out)
        if (r.Role == QLatin1String("zygote") &&
            roles.value(parents.value(r.Pid)) == QLatin1String("zygote"))
            r.Role = QStringLiteral("renderer");
#endif
    // QHash has no fixed order; sorting makes two readings comparable.
    std::sort(out.begin(), out.end(),
              [](const ProcessResident& a, const ProcessResident& b) { return a.Pid < b.Pid; });
    return out;
}

void ReleaseFreeMemory() {
#if defined(Q_OS_WIN)
    _heapmin();
#elif defined(__GLIBC__)
    malloc_trim(0);
#endif
}

MemoryFigures ReadMemoryFigures() {
    MemoryFigures m;
    m.ProcessTree = ProcessTreeResident();
#ifdef Q_OS_WIN
    MEMORYSTATUSEX s{};
    s.dwLength = sizeof s;
    if (GlobalMemoryStatusEx(&s)) {
        m.Total = s.ullTotalPhys;
        m.Available = s.ullAvailPhys;
        m.Load = int(s.dwMemoryLoad);
    }
#else
    const QByteArray info = ReadProc(QStringLiteral("/proc/meminfo"));
    m.Total = KbField(info, "MemTotal");
    m.Available = KbField(info, "MemAvailable");
    // Multiplied before dividing to keep the percent in whole numbers: 16000 in total with 4000
    // available gives 75. An unreadable meminfo leaves Total at 0 and skips the division.
    if (m.Total) m.Load = int(((m.Total - m.Available) * 100) / m.Total);
#endif
    return m;
}
