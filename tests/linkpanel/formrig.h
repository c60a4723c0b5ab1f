/*
 * Builds what the main window's tests run on: a HidController and a TForm1 over a fake backend,
 * with the clock held at one moment. A test makes a Rig, steers the fake through its backend
 * pointer and reads the outcome from the form's widgets, found by object name. report() and
 * input() share one layout: a leading 1, the text, then zeros to the end.
 */
#pragma once

#include "fakehidbackend.h"
#include "hidcontroller.h"
#include "tform1.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <algorithm>

using namespace linkpanel;

// Helpers shared by the main window's tests: devices, reports, and the window over a fake
// HID backend.

inline constexpr std::uint16_t kVendor = 0x10C4;
inline constexpr std::uint16_t kProduct = 0x83B4;

inline HidDeviceInfo device(const std::string& path, std::uint16_t vendor = kVendor,
                            std::uint16_t product = kProduct, int reportLength = 65,
                            const std::string& identity = {})
{
    return {path, vendor, product, reportLength, reportLength, identity, {}, {}};
}

// The command report a module with the given report length receives for a text.
inline std::vector<std::uint8_t> report(const std::string& text, std::size_t length = 65)
{
    // Text beyond length - 1 bytes is cut. With 65 bytes, "#prt" fills bytes 1 to 4 and the other
    // 60 stay 0.
    std::vector<std::uint8_t> bytes(length, 0);
    bytes[0] = 1;
    std::copy_n(text.begin(), std::min(text.size(), length - 1), bytes.begin() + 1);
    return bytes;
}

inline std::vector<std::uint8_t> input(const std::string& text)
{
    std::vector<std::uint8_t> bytes(65, 0);
    bytes[0] = 1;
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 64), bytes.begin() + 1);
    return bytes;
}

// The window over a fake backend, its clock at midnight on 5 January 2000.
struct Rig
{
    FakeHidBackend* backend;
    std::unique_ptr<HidController> controller;
    std::unique_ptr<TForm1> form;

    explicit Rig(const std::vector<HidDeviceInfo>& devices,
                 QDateTime now = QDateTime(QDate(2000, 1, 5), QTime(0, 0)),
                 const std::vector<std::pair<std::string, int>>& openErrors = {})
    {
        auto fake = std::make_unique<FakeHidBackend>();
        // Ownership moves on to the controller below, so this pointer must not be used once the
        // controller is gone.
        backend = fake.get();
        for (const HidDeviceInfo& d : devices)
            backend->plug(d, false);
        // Set before the controller and the form exist, so that no attempt to open a device comes
        // too early to meet them.
        for (const auto& [path, error] : openErrors)
            backend->setOpenError(path, error);
        std::vector<std::unique_ptr<HidBackend>> backends;
        backends.push_back(std::move(fake));
        controller = std::make_unique<HidController>(std::move(backends));
        form = std::make_unique<TForm1>(*controller, [now] { return now; });
        form->show();
        QCoreApplication::processEvents();
    }

    QString status() const { return form->findChild<QLabel*>("StaticText1")->text(); }
    QPlainTextEdit* memo() const { return form->findChild<QPlainTextEdit*>("Memo1"); }
    QStringList memoLines() const
    {
        // The text is empty both for an untouched memo and for one blank line. A single block
        // whose user state is still Qt's default of -1 counts as no lines.
        const QString text = memo()->toPlainText();
        return text.isEmpty() && memo()->document()->blockCount() == 1 &&
                       memo()->document()->firstBlock().userState() == -1
                   ? QStringList()
                   : text.split(QLatin1Char('\n'));
    }
};
