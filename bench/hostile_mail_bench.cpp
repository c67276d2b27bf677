// Times the decoder and the reader on hostile messages of the sizes that
// were reported slow. Prints one line per case: name, bytes, milliseconds.
#include "mail/html_text.h"
#include "mail/mail_reader.h"
#include "mail/mime_header.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

using namespace mornbell::mail;

namespace {

// Adds whole units until the size is reached, so the result can run over: the 13-byte unit below
// gives 262145 bytes for 262144 asked. The unit must not be empty, or the loop would never end.
std::string Repeat(const std::string& unit, size_t bytes) {
    std::string out;
    while (out.size() < bytes) {
        out += unit;
    }
    return out;
}

// Measures one single run, with whatever copying the work does itself; the input is built before
// the clock starts.
void Time(const char* name, const std::string& input,
          const std::function<void(const std::string&)>& work) {
    auto start = std::chrono::steady_clock::now();
    work(input);
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-40s %8zu %10.1f\n", name, input.size(), ms);
}

} // namespace

int main() {
    // Each word opens with =? but never gets its closing ?=, and the blank line ends the header
    // block.
    Time("subject of unclosed encoded words",
         "Subject: " + Repeat("=?utf-8?Q?ab ", 256 * 1024) + "\r\n\r\n",
         [](const std::string& raw) { DecodedHeader(raw, "Subject"); });
    std::string params = "text/plain";
    for (int i = 0; params.size() < 256 * 1024; ++i) {
        params += "; p" + std::to_string(i) + "=v";
    }
    Time("content-type of many parameters", params,
         [](const std::string& v) { ParseStructuredValue(v); });
    // The work copies its input because it is const and the call needs a string it may change.
    Time("html of ampersands", Repeat("&", 1024 * 1024), [](const std::string& html) {
        std::string text = html;
        HtmlToText(text);
    });
    std::string addresses;
    for (int i = 0; i < 20000; ++i) {
        addresses += "see http://example.org/path/" + std::to_string(i) + " ok\r\n";
    }
    Time("text of 20000 addresses", addresses, [](const std::string& text) {
        std::string t = text;
        MakeLinks(t);
    });
    return 0;
}
