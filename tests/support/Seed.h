#pragma once
// The small data set of AppServer::seedSmall(). Every closing is clean (passes every
// pre-validation rule) unless said otherwise; dates are in March 2024.
//
// Branches (FILIAL): 0001 "Loja Centro", 0002 "Loja Norte", 0003 "Loja Sul".
// Registers (CAIXA): 0001: 001, 002, 003; 0002: 001, 002; 0003: 001 ("Caixa 001" ...).
// Receipt types (TIPORECE): 001 Dinheiro, 002 Cartão de Crédito, 003 Cartão de Débito.
// Operators (password kPassword): ADMIN (branch 0001, not bound), LOJA0002 (bound to 0002).
//
// Closings (REDUCAOZ), branch / register / day / origin / ECF / status:
//   0001 001 01,02,03 IMP  ECF "001"  P, P, A     (grand totals and Z counters in sequence)
//   0001 002 01,02    NFCE ECF ""     P, E
//   0001 003 01       SAT  ECF ""     P
//   0002 001 01,02    KOR  ECF "001"  P, A
//   0002 002 01       VSK  ECF "002"  P
//   0003 001 01       IMP  ECF "010"  A
// Each closing: gross 1000.00, cancellations 10.00, discounts 20.00, surcharges 5.00,
// net 975.00; 2 tax lines (T18,00 base 500.00 tax 90.00; T07,00 base 375.00 tax 26.25)
// plus ST 50.00, exempt 30.00, not taxed 20.00; 2 payment forms (001 575.00, 002 400.00);
// 2 concluded sales; 2 cash movements (one per payment form). Pending ones are released
// (IDLIBERAPROV "S" by ADMIN); approved ones have an unreleased accounting lot.

#include <QDate>
#include <QString>

namespace zeltest::seed {

inline const QString kPassword = QStringLiteral("senha-de-teste-1");
inline const QString kAdmin = QStringLiteral("ADMIN");        // not bound, branch 0001
inline const QString kBound = QStringLiteral("LOJA0002");     // bound to 0002
inline const QDate kDay1(2024, 3, 1);
inline const QDate kDay2(2024, 3, 2);
inline const QDate kDay3(2024, 3, 3);
constexpr int kClosings = 10;
constexpr int kClosingsBranch0001 = 6;
constexpr int kClosingsBranch0002 = 3;
constexpr int kPendingClosings = 6;
constexpr int kRegisters = 6;
constexpr double kNet = 975.0;

} // namespace zeltest::seed
