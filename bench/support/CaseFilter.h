#pragma once
// Which of a benchmark's cases run: --only TEXT keeps the cases whose name contains TEXT, ignoring
// case; --list prints the names of those cases, one a line, and runs none. Every case of every
// benchmark is asked for by its name here (Suite::wants, Suite::run), so both hold for all alike.
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace bench {

// One case of a benchmark: its name, which --only matches and --list prints, and its work.
struct Case {
    QString name;
    std::function<void()> run;
};

class CaseFilter {
public:
    // Reads --only and --list from `arguments`.
    explicit CaseFilter(const QStringList& arguments);

    // Whether the case named `caseName` is to run: --only's text is in the name, or there is no
    // --only. Under --list it prints the name and answers false. Ask once per case, where it begins.
    bool wants(const QString& caseName);
    // Whether `caseName` passes --only, nothing printed or counted: for work several cases share
    // (an input made once for all of them), skipped when none of them will run.
    bool matches(const QString& caseName) const;
    // Every case of `cases` wanted, in order.
    void run(const std::vector<Case>& cases);

    bool listing() const { return m_listing; }
    const QString& only() const { return m_only; }

    // Where the run ends without targets to judge, sets `status` and answers true: 0 after a
    // listing; 2 when --only matched no case, which it says (a run that measured nothing met
    // nothing, so it must not answer 0).
    bool endsHere(int& status) const;

private:
    QString m_only;
    bool m_listing = false;
    int m_wanted = 0;
    int m_listed = 0;
};

} // namespace bench
