#pragma once

#include <functional>

// Where a program's change of a text waits for its turn among the user's edits of that text.
// The view that takes the user's edits sets the taker; a model asks here before it replaces the
// text (a Clear, an opened file), so that every change applies in the order it was asked, to the
// text as it stands then. With no taker a change runs at once.
class TextTurns {
public:
    // Ends a change that took its turn: runs `end` (the rest of the change) at once, and lets
    // the changes asked after it go on. Only the first call counts.
    using Finish = std::function<void(const std::function<void()>& end)>;
    using Change = std::function<void(Finish finish)>;
    // Runs a change once every change asked before it is in.
    using Taker = std::function<void(Change change)>;

    void setTaker(Taker taker) { m_taker = std::move(taker); }

    // Runs `change` in its turn; the changes asked after it wait until it calls its Finish.
    void waitInTurn(Change change) const;
    // Runs `change` in its turn, all at once.
    void inTurn(std::function<void()> change) const;

private:
    Taker m_taker;
};
