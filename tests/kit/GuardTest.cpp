// The handler guard, the silent stop, the error display and the busy indicator on errors.
#include "KitTest.h"

#include "kit/Busy.h"
#include "kit/Errors.h"

#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using kittest::ErrorDisplaySpy;

TEST(Guard, SilentStopEndsTheHandlerQuietlyAfterItsBox)
{
    kit::ScopedScriptedDialogs dialogs;
    ErrorDisplaySpy errors;
    bool after = false;
    const bool done = kit::runGuarded([&] {
        kit::MensErro("Filial deve ser informada.", true);
        after = true;
    });
    EXPECT_FALSE(done);
    EXPECT_FALSE(after);
    ASSERT_EQ(dialogs->boxes().size(), 1u);       // the validation message only
    EXPECT_EQ(dialogs->boxes()[0].kind, kit::DialogRequest::Kind::Error);
    EXPECT_EQ(dialogs->boxes()[0].text, "Filial deve ser informada.");
    EXPECT_EQ(dialogs->boxes()[0].buttons, QStringList{"OK"});
    EXPECT_TRUE(errors.shown.isEmpty());
}

TEST(Guard, MensErroWithoutStopGoesOn)
{
    kit::ScopedScriptedDialogs dialogs;
    bool after = false;
    EXPECT_TRUE(kit::runGuarded([&] {
        kit::MensErro("Aviso", false);
        after = true;
    }));
    EXPECT_TRUE(after);
    EXPECT_EQ(dialogs->boxes().size(), 1u);
}

TEST(Guard, OtherErrorsAreShownOnceThroughTheErrorDisplay)
{
    ErrorDisplaySpy errors;
    bool after = false;
    EXPECT_FALSE(kit::runGuarded([&] {
        throw std::runtime_error("Servidor recusou: período inválido");
        after = true;
    }));
    EXPECT_FALSE(after);
    EXPECT_EQ(errors.shown, QStringList{"Servidor recusou: período inválido"});

    errors.shown.clear();
    kit::runGuarded([] { throw 42; });
    EXPECT_EQ(errors.shown, QStringList{"Ocorreu um erro inesperado."});
}

TEST(Guard, WithoutAHostTheErrorDisplayIsAnErrorBox)
{
    kit::ScopedScriptedDialogs dialogs;
    const auto saved = kit::app().showError;
    kit::app().showError = nullptr;
    kit::runGuarded([] { throw std::runtime_error("falhou"); });
    kit::app().showError = saved;
    ASSERT_EQ(dialogs->boxes().size(), 1u);
    EXPECT_EQ(dialogs->boxes()[0].kind, kit::DialogRequest::Kind::Error);
    EXPECT_EQ(dialogs->boxes()[0].text, "falhou");
}

TEST(Guard, AHandlerRunByAnotherIsReportedOnceByTheCommand)
{
    ErrorDisplaySpy errors;
    bool innerAnswer = true;
    bool shownBeforeTheCommandEnded = true;
    kit::runGuarded([&] {
        // e.g. a menu entry running its button's handler
        innerAnswer = kit::runGuarded([] { throw std::runtime_error("falha interna"); });
        shownBeforeTheCommandEnded = !errors.shown.isEmpty();
        kit::runGuarded([] { throw std::runtime_error("segunda falha"); });   // only the first is reported
    });
    EXPECT_FALSE(innerAnswer);
    EXPECT_FALSE(shownBeforeTheCommandEnded);
    EXPECT_EQ(errors.shown, QStringList{"falha interna"});

    // A silent stop inside stays silent; the command ends quietly.
    kit::ScopedScriptedDialogs dialogs;
    errors.shown.clear();
    EXPECT_FALSE(kit::runGuarded([&] {
        kit::runGuarded([] { kit::MensErro("Caixa deve ser Informado.", true); });
    }));
    EXPECT_EQ(dialogs->boxes().size(), 1u);
    EXPECT_TRUE(errors.shown.isEmpty());

    // Called directly (no Qt in between) the error ends the whole command at once.
    bool goesOn = false;
    kit::runGuarded([&] {
        [] { throw std::runtime_error("direta"); }();
        goesOn = true;
    });
    EXPECT_FALSE(goesOn);
    EXPECT_EQ(errors.shown, QStringList{"direta"});
}

TEST(Guard, AHandlerInANestedEventLoopIsGuardedOnItsOwn)
{
    ErrorDisplaySpy errors;
    bool outerGoesOn = false;
    kit::runGuarded([&] {
        QEventLoop loop;   // a modal screen's loop
        QTimer::singleShot(0, &loop, [&] {
            kit::runGuarded([] { throw std::runtime_error("erro na tela modal"); });
            loop.quit();
        });
        loop.exec();
        outerGoesOn = true;
    });
    EXPECT_TRUE(outerGoesOn);
    EXPECT_EQ(errors.shown, QStringList{"erro na tela modal"});
}

TEST(Guard, BusyIndicatorIsClosedOnEveryWayOut)
{
    ErrorDisplaySpy errors;
    bool visibleDuringWork = false;
    kit::runGuarded([&] {
        kit::ActiveShowAvi(nullptr, 6, "Recebendo cupons do servidor...");
        visibleDuringWork = kit::busyVisible() && kit::busyText() == "Recebendo cupons do servidor...";
        throw std::runtime_error("sem conexão");
    });
    EXPECT_TRUE(visibleDuringWork);
    EXPECT_FALSE(kit::busyVisible());
    EXPECT_EQ(errors.shown.size(), 1);

    kit::runGuarded([&] {
        kit::BusyScope busy(nullptr, 1, "Atualizando dados no servidor...");
        EXPECT_TRUE(kit::busyVisible());
        kit::Abort();
    });
    EXPECT_FALSE(kit::busyVisible());
    EXPECT_EQ(errors.shown.size(), 1);

    {
        kit::BusyScope busy(nullptr, 0, "x");
        EXPECT_TRUE(kit::busyVisible());
    }
    EXPECT_FALSE(kit::busyVisible());
}

TEST(Guard, BusyIndicatorIsPaintedBeforeTheWorkStarts)
{
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    kit::ActiveShowAvi(&owner, 6, "Marcando ReduçãoZ/Cupom...");
    QWidget* w = kit::busyWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), "frmShowAvi");
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(w->isModal());
    // Centred over its owner.
    const QPoint ownerCentre = owner.mapToGlobal(owner.rect().center());
    EXPECT_LE((w->geometry().center() - ownerCentre).manhattanLength(), 4);
    // Owned by the owner's window: it goes when the owner goes.
    EXPECT_EQ(w->parentWidget(), &owner);
    kit::DeactiveShowAvi();
    EXPECT_FALSE(w->isVisible());
}

TEST(Guard, GuardedSlotsKeepErrorsOutOfTheSignal)
{
    ErrorDisplaySpy errors;
    QPushButton button;
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, kit::guarded([&] {
        ++clicks;
        throw std::runtime_error("clique falhou");
    }));
    bool checkedArg = true;
    QObject::connect(&button, &QPushButton::clicked, kit::guarded([&](bool checked) { checkedArg = checked; }));
    button.click();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(checkedArg);
    EXPECT_EQ(errors.shown, QStringList{"clique falhou"});
}

TEST(Guard, AnErrorInAButtonClickedByAnotherHandlerNeverCrossesQtCode)
{
    ErrorDisplaySpy errors;
    QPushButton button;
    bool buttonGoesOn = false;
    QObject::connect(&button, &QPushButton::clicked, kit::guarded([&] {
        throw std::runtime_error("aprovação falhou");
        buttonGoesOn = true;
    }));
    kit::runGuarded([&] {   // a menu entry that runs the button's click
        button.click();
        EXPECT_TRUE(errors.shown.isEmpty());   // reported by the command, once, at its end
    });
    EXPECT_FALSE(buttonGoesOn);
    EXPECT_EQ(errors.shown, QStringList{"aprovação falhou"});
    // The button still works afterwards.
    button.click();
    EXPECT_EQ(errors.shown.size(), 2);
}
