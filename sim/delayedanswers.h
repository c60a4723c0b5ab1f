#pragma once

#include "answerqueue.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace sim {

// Hands the master module's input reports to its transport after the answer delay, in the
// order the module said them; without a delay at once, within the call.
class DelayedAnswers : public QObject
{
public:
    using Deliver = std::function<void(const AnswerQueue::Reports& reports)>;

    DelayedAnswers(std::chrono::milliseconds delay, Deliver deliver);

    void send(AnswerQueue::Reports reports);

private:
    void deliverDue();
    void scheduleNext();

    std::chrono::milliseconds m_delay;
    AnswerQueue m_queue;
    Deliver m_deliver;
    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_full = false; // said so once until the link takes batches again
};

} // namespace sim
