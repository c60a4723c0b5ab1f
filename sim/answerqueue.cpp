/*
 * Delays batches of reports by one fixed time, first in, first out. With the same delay for each
 * batch and a clock that never runs backwards, due times never fall, so looking at the front is
 * enough.
 */
#include "answerqueue.h"

#include <iterator>

namespace sim {

bool AnswerQueue::push(std::chrono::milliseconds now, Reports reports)
{
    if (reports.empty())
        return true;
    if (m_batches.size() >= kMaxBatches)
        return false;
    m_batches.push_back({now + m_delay, std::move(reports)});
    return true;
}

AnswerQueue::Reports AnswerQueue::takeDue(std::chrono::milliseconds now)
{
    Reports due;
    // A batch due exactly at now leaves too.
    while (!m_batches.empty() && m_batches.front().due <= now) {
        Reports& reports = m_batches.front().reports;
        due.insert(due.end(), std::make_move_iterator(reports.begin()),
                   std::make_move_iterator(reports.end()));
        m_batches.pop_front();
    }
    return due;
}

std::optional<std::chrono::milliseconds> AnswerQueue::nextDue() const
{
    if (m_batches.empty())
        return std::nullopt;
    return m_batches.front().due;
}

} // namespace sim
