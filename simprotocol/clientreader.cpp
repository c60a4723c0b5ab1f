#include "clientreader.h"

namespace sim::protocol {

void ClientReader::append(std::span<const std::uint8_t> bytes)
{
    if (m_state == State::Failed)
        return;
    m_frames.append(bytes);
    update();
}

std::optional<std::vector<std::uint8_t>> ClientReader::nextReport()
{
    if (m_state != State::Reports)
        return std::nullopt;
    auto report = m_frames.next();
    update();
    return report;
}

// Takes the hello when it is whole, and notices a broken frame as soon as it is next in line.
void ClientReader::update()
{
    switch (m_state) {
    case State::AwaitHello:
        if (const auto frame = m_frames.next()) {
            m_hello = decodeHello(*frame);
            m_state = m_hello ? State::Reports : State::Failed;
        }
        break;
    case State::Reports:
    case State::Failed:
        break;
    }
    if (m_frames.failed())
        m_state = State::Failed;
}

} // namespace sim::protocol
