/*
 * Puts values set by the test in place of user answers, chance and time, so the outcome of a box,
 * a draw or a clock reading is known beforehand. The test writes the public fields first and reads
 * the records afterwards. Script building stands apart from these: a ScriptLayout goes in and a
 * list of lines comes out.
 */
#pragma once
// Helpers for the engine component's and the page-script manager's tests: generated page
// scripts, answered boxes, fixed draws and a fixed clock.
#include "platform/Boxes.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "page/uZErezav.JS.h"

#include <QDateTime>
#include <QStringList>
#include <atomic>

#include <ostream>

// Readable QString and QStringList in test failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// googletest finds these overloads by argument-dependent lookup, so they sit in the global
// namespace with QString, not in fixtures.
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << "{";
    for (const QString& s : l)
        *os << "\n  \"" << s.toStdString() << '"';
    *os << " }";
}

namespace fixtures {
struct ScriptLayout {
    int lines = 1400;
    QString names = QStringLiteral("Version_JS;Version_ZErezavMin;Version_CEF4Min");
    QString values = QStringLiteral("2.0.0;1.0.2.18;78.3.0");
    QString body = QStringLiteral("if (!window.Store) { window.Store = {}; }\n"
                                  "window.WAPI = {};\n"
                                  "window.Store.Chat.find = function () {};\n"
                                  "var KEY = \"<#ZEREZAV_CHAVE#>\";\n"
                                  "var CANAL = window[\"<#ZEREZAV_CANAL#>\"];");
};

// A script of exactly layout.lines lines: header, the given body, then numbered statements.
inline QStringList MakeScript(const ScriptLayout& layout = {}) {
    QStringList lines{QStringLiteral("//") + layout.names, QStringLiteral("//") + layout.values};
    lines += layout.body.split(u'\n');
    // By default two header and five body lines leave i at 7, so the filler runs from "var line8 =
    // 8;" to "var line1400 = 1400;".
    for (int i = int(lines.size()); i < layout.lines; ++i)
        lines << QStringLiteral("var line%1 = %1;").arg(i + 1);
    // Cuts from the end when the body is too long: lines = 3 keeps the header and one body line.
    while (lines.size() > layout.lines)
        lines.removeLast();
    return lines;
}

struct RecordingBoxes : IEngineBoxes {
    QStringList shown;
    bool answerYes = true;
    void Error(const QString& c, const QString& t) override {
        shown << QStringLiteral("error|") + c + u'|' + t;
    }
    void Warning(const QString& c, const QString& t) override {
        shown << QStringLiteral("warning|") + c + u'|' + t;
    }
    bool Confirm(const QString& c, const QString& t) override {
        shown << QStringLiteral("confirm|") + c + u'|' + t;
        return answerYes;
    }
};

struct FixedRandom : IRandom {
    int value = 0;
    std::atomic<int> calls{0};
    int Below(int n) override {
        ++calls;
        // The guard avoids a modulo by zero; value 7 with n 5 gives 2.
        return n <= 1 ? 0 : value % n;
    }
};

struct FixedClock : IClock {
    QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0));
    QDateTime Now() const override { return now; }
};
} // namespace fixtures
