/*
 * Plays the companion starter for tests: a test fills the set of existing programs, runs its code,
 * then reads back the attempted starts, each as the program and its arguments joined by spaces.
 */
#pragma once

#include "core/periodic_checks.h"

#include <set>
#include <string>
#include <vector>

namespace mornbell::test {

// Companion programs that exist or not, recording every start.
class FakeCompanions final : public CompanionStarter {
public:
    std::string PathOf(const std::string& program) override { return "/opt/mb/" + program; }
    bool Exists(const std::string& program) override { return present.count(program) != 0; }
    bool Start(const std::string& program, const std::vector<std::string>& args,
               std::string& error) override {
        std::string call = program;
        for (const std::string& a : args) {
            call += " " + a;
        }
        // Recorded before the refusal, so a start that fails is listed too.
        starts.push_back(call);
        if (failStarts) {
            error = "refused";
            return false;
        }
        return true;
    }

    std::set<std::string> present;
    std::vector<std::string> starts;
    bool failStarts = false;
};

} // namespace mornbell::test
