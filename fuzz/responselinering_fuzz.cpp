// HID input reports into the response line ring, with the output pump and the sequencer's
// takes in between. The input is a script: a byte below 0xC0 is the length of the report text
// that follows; 0xC0-0xDF: that many pump ticks (low five bits + 1) with an idle sequencer;
// 0xE0-0xEF: pump ticks (low four bits + 1) with a busy one; 0xF0-0xF7: take a waiting line;
// 0xF8-0xFB: discard all; 0xFC-0xFD: reset; 0xFE-0xFF: set the reply wait counter.
//
// Every step also runs on a second ring that receives the same text one character per report
// (line feeds ride with the character before them, as they cannot end a line): both must
// hold the same lines, slots and counters, and the pump must hand out the same texts.

#include "fuzzcheck.h"
#include "fuzzinput.h"
#include "outputpump.h"
#include "responselinering.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using linkpanel::PumpOutput;
using linkpanel::ResponseLineRing;

void append(ResponseLineRing& ring, std::string_view text)
{
    ring.appendReport(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Feeds the text the bulk ring actually read from a report (up to its first NUL) one
// character at a time.
void appendCharacterwise(ResponseLineRing& ring, std::string_view report)
{
    const std::string_view text = report.substr(0, report.find('\0'));
    if (text.empty()) {
        append(ring, text); // an empty report text still ends the partial line countdown
        return;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start + 1;
        while (end < text.size() && text[end] == '\n')
            ++end;
        append(ring, text.substr(start, end - start));
        start = end;
    }
}

void checkConsistent(const ResponseLineRing& ring)
{
    fuzz::require(ring.writeIndex() >= 0 && ring.writeIndex() < ResponseLineRing::kSlotCount,
                  "write index inside the ring");
    fuzz::require(ring.readIndex() >= 0 && ring.readIndex() < ResponseLineRing::kSlotCount,
                  "read index inside the ring");
    fuzz::require(ring.partialLineCountdown() >= 0 &&
                      ring.partialLineCountdown() <= ResponseLineRing::kPartialLineTicks,
                  "partial line countdown within its ticks");
}

// The indices, the counters and the two slots in use after every step; every slot at the end.
void checkSame(const ResponseLineRing& bulk, const ResponseLineRing& characterwise, bool allSlots)
{
    fuzz::require(bulk.writeIndex() == characterwise.writeIndex() &&
                      bulk.readIndex() == characterwise.readIndex(),
                  "bulk and characterwise delivery give the same indices");
    fuzz::require(bulk.partialLineCountdown() == characterwise.partialLineCountdown(),
                  "bulk and characterwise delivery give the same countdown");
    fuzz::require(bulk.replyWaitCounter() == characterwise.replyWaitCounter(),
                  "bulk and characterwise delivery give the same reply wait counter");
    fuzz::require(bulk.peek() == characterwise.peek() &&
                      bulk.slotText(bulk.writeIndex()) ==
                          characterwise.slotText(characterwise.writeIndex()),
                  "bulk and characterwise delivery give the same lines");
    if (!allSlots)
        return;
    for (int i = 0; i < ResponseLineRing::kSlotCount; ++i) {
        fuzz::require(bulk.slotText(i).size() <= std::size_t{ResponseLineRing::kMaxLineLength},
                      "slot within the line length");
        fuzz::require(bulk.slotText(i) == characterwise.slotText(i),
                      "bulk and characterwise delivery give the same slots");
    }
}

void pump(ResponseLineRing& bulk, ResponseLineRing& characterwise, bool idle)
{
    const bool hadLine = bulk.pending();
    const std::string waiting(bulk.peek());
    const PumpOutput output = linkpanel::pumpTick(bulk, idle);
    const PumpOutput other = linkpanel::pumpTick(characterwise, idle);
    fuzz::require(output.kind == other.kind && output.text == other.text,
                  "the pump hands out the same text for both deliveries");
    fuzz::require(idle || output.kind == PumpOutput::Kind::Nothing,
                  "the pump shows nothing while the sequencer is busy");
    if (output.kind == PumpOutput::Kind::FinishedLine)
        fuzz::require(hadLine && output.text == waiting, "a finished line is the oldest one");
    if (output.kind == PumpOutput::Kind::PartialLine)
        fuzz::require(!hadLine && !output.text.empty() && bulk.peek().empty(),
                      "a partial line is shown once, and only without finished lines");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    ResponseLineRing bulk;
    ResponseLineRing characterwise;
    while (!input.empty()) {
        const std::uint8_t op = input.byte();
        if (op < fuzz::FuzzInput::kFirstOperation) {
            const std::string_view report = input.text(op);
            append(bulk, report);
            appendCharacterwise(characterwise, report);
        } else if (op < 0xE0) {
            for (int i = 0; i <= (op & 0x1F); ++i)
                pump(bulk, characterwise, true);
        } else if (op < 0xF0) {
            for (int i = 0; i <= (op & 0x0F); ++i)
                pump(bulk, characterwise, false);
        } else if (op < 0xF8) {
            // The sequencer takes only a line that is waiting.
            if (bulk.pending()) {
                bulk.take();
                characterwise.take();
            }
        } else if (op < 0xFC) {
            bulk.discardAll();
            characterwise.discardAll();
        } else if (op < 0xFE) {
            bulk.reset();
            characterwise.reset();
        } else {
            const int ticks = input.byte() % 16;
            bulk.setReplyWaitCounter(ticks);
            characterwise.setReplyWaitCounter(ticks);
        }
        checkConsistent(bulk);
        checkSame(bulk, characterwise, false);
    }
    checkSame(bulk, characterwise, true);
    return 0;
}
