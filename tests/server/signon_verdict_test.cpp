// When recent failed sign-ons let a new attempt through (limits: 3 failures, 10 minutes,
// first wait 1 s doubling).
#include "service/SignOnThrottle.h"

#include <gtest/gtest.h>

using namespace zel::server;

TEST(SignOnVerdict, WaitsGrowThenTheSignOnIsLockedUntilFailuresAgeOut)
{
    const SignOnLimits limits{3, 600, 1000};
    const QDateTime now(QDate(2026, 12, 18), QTime(10, 0, 0));
    // Turns ages in milliseconds into moments before the fixed now, so no case depends on the real
    // clock. The lists in the table give the newest failure first.
    const auto ago = [&](std::initializer_list<int> ms) {
        std::vector<QDateTime> out;
        for (int m : ms)
            out.push_back(now.addMSecs(-m));
        return out;
    };
    // Worked from the table: four failures make the wait 2 s, and with the newest 1 s old, 1 s is
    // left. Five make it 4 s; 0.5 s has passed and the remaining 3.5 s reads as 4, so seconds
    // round up. At six the lock counts from the sixth newest: 600 - 120 = 480 s, or 8 minutes, and
    // a single second left still reads as 1 minute.
    struct Case {
        const char* name;
        std::vector<QDateTime> failures;
        const char* refusal;   // nullptr: allowed
    } cases[] = {
        {"no failure", {}, nullptr},
        {"below the limit", ago({10, 20}), nullptr},
        {"at the limit, first wait running", ago({400, 500, 600}),
         "Muitas tentativas de entrada sem sucesso. Aguarde 1 segundo e tente novamente."},
        {"at the limit, first wait over", ago({1000, 1100, 1200}), nullptr},
        {"one more, the wait doubles", ago({1000, 3000, 4000, 5000}),
         "Muitas tentativas de entrada sem sucesso. Aguarde 1 segundo e tente novamente."},
        {"two more, four seconds", ago({500, 3000, 4000, 5000, 6000}),
         "Muitas tentativas de entrada sem sucesso. Aguarde 4 segundos e tente novamente."},
        {"twice the limit: locked until the sixth newest leaves the window",
         ago({1000, 2000, 3000, 4000, 5000, 120000}),
         "Entrada bloqueada por excesso de tentativas sem sucesso. Tente novamente em 8 minutos."},
        {"locked, last minute", ago({1000, 2000, 3000, 4000, 5000, 599000}),
         "Entrada bloqueada por excesso de tentativas sem sucesso. Tente novamente em 1 minuto."},
        {"lock over", ago({1000, 2000, 3000, 4000, 5000, 600000}), nullptr},
    };
    for (const Case& c : cases) {
        const SignOnVerdict v = signOnVerdict(c.failures, now, limits);
        EXPECT_EQ(v.allowed, c.refusal == nullptr) << c.name;
        // The text is compared whole, so number, unit and singular or plural all count; an allowed
        // attempt must leave it empty.
        EXPECT_EQ(v.refusal, c.refusal ? QString::fromUtf8(c.refusal) : QString()) << c.name;
    }
}
