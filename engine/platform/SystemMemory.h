#pragma once
#include <QList>
#include <QString>
#include <QtGlobal>

// Memory figures of the platform, in bytes (load in percent).
struct MemoryFigures {
    quint64 ProcessTree = 0; // resident memory of this process and every process it started
    quint64 Total = 0;       // physical memory
    quint64 Available = 0;   // physical memory available to programs
    int Load = 0;            // percent of physical memory in use
};

// Resident memory of a process and all of its descendants (the browser's renderer, GPU and
// utility processes are children of the program). pid 0: this process.
quint64 ProcessTreeResident(qint64 pid = 0);

// One process of that tree: its role is Chromium's process type ("renderer", "gpu-process",
// "utility", "zygote"), "program" for the root and the process's name for anything else.
struct ProcessResident {
    qint64 Pid = 0;
    QString Role;
    quint64 Resident = 0;
    // Its share of the pages it shares with others (Linux; 0 elsewhere): the sum over a tree
    // counts a library the processes share once, where resident sizes count it in each.
    quint64 Proportional = 0;
};
QList<ProcessResident> ProcessTreeByProcess(qint64 pid = 0);
MemoryFigures ReadMemoryFigures();
// Hands the heap's free pages back to the system (the allocator keeps them otherwise).
void ReleaseFreeMemory();
