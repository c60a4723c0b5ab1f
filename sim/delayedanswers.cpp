/*
 * Queues batches of reports stamped with the elapsed time and hands over each one when its delay
 * has passed. A single-shot timer is armed for the earliest due batch and set again after each
 * delivery.
 */
#include "delayedanswers.h"

#include <QTextStream>

namespace sim {

DelayedAnswers::DelayedAnswers(std::chrono::milliseconds delay, Deliver deliver)
    : m_delay(delay), m_queue(delay), m_deliver(std::move(deliver))
{
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DelayedAnswers::deliverDue);
}

void DelayedAnswers::send(AnswerQueue::Reports reports)
{
    if (m_delay.count() == 0) {
        m_deliver(reports);
        return;
    }
    const bool taken =
        m_queue.push(std::chrono::milliseconds(m_clock.elapsed()), std::move(reports));
    if (!taken && !m_full)
        QTextStream(stderr) << "ferrolink-sim: " << AnswerQueue::kMaxBatches
                            << " answers on their way; the master module drops further ones\n";
    // Remembers a refusal, so a run of dropped batches is reported once, until a batch is accepted
    // again.
    m_full = !taken;
    if (!m_timer.isActive())
        scheduleNext();
}

void DelayedAnswers::deliverDue()
{
    const AnswerQueue::Reports due = m_queue.takeDue(std::chrono::milliseconds(m_clock.elapsed()));
    if (!due.empty())
        m_deliver(due);
    scheduleNext();
}

void DelayedAnswers::scheduleNext()
{
    // Clamped to zero, since a batch may be overdue by now.
    if (const auto due = m_queue.nextDue())
        m_timer.start(std::max(std::chrono::milliseconds(0),
                               *due - std::chrono::milliseconds(m_clock.elapsed())));
}

} // namespace sim
