/*
 * Passes a change to the taker, or with no taker runs it at once with a Finish that just runs the
 * rest.
 */
#include "kit/TextTurns.h"

void TextTurns::waitInTurn(Change change) const
{
    if (m_taker)
        m_taker(std::move(change));
    else
        change([](const std::function<void()>& end) { end(); });
}

void TextTurns::inTurn(std::function<void()> change) const
{
    waitInTurn([change = std::move(change)](const Finish& finish) { finish(change); });
}
