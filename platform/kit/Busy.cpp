/*
 * Shows one shared indicator window while the calling code works, and lets the user ask for
 * cancellation after a delay. Showing it restarts its animation and delay timers, places it and
 * paints it at once; later frames need a running event loop. When the delay expires, the window
 * grows a button and an application-wide event filter swallows input meant for other windows. A
 * click merely sets a flag that callers poll. Hiding the window removes the filter but keeps the
 * window for the next use.
 */
#include "kit/Busy.h"

#include "kit/Application.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <QWindow>

#include <cmath>
#include <memory>

namespace kit {

namespace {

int& cancelDelayMs()
{
    static int ms = 3000;
    return ms;
}

// While "Cancelar" is offered the waiting call processes user input: this filter lets it
// reach the indicator and nothing else, so no other screen acts in the middle of the call.
class InputOnlyTo : public QObject {
public:
    explicit InputOnlyTo(QWidget* window) : window_(window) {}

protected:
    bool eventFilter(QObject* target, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::ContextMenu:
            // Returning true from an application filter ends delivery, so blocked input is
            // discarded rather than queued for later. Timers, paints and other event types pass,
            // which keeps the animation running.
            return !inside(target);
        default:
            return false;
        }
    }

private:
    bool inside(QObject* target) const
    {
        if (auto* w = qobject_cast<QWidget*>(target))
            return w == window_ || window_->isAncestorOf(w);
        // Qt hands mouse and key input to the native QWindow first and then to a widget. Both
        // stages come through this filter, so the indicator's own window handle must pass as well
        // or its button would never see a click.
        if (auto* win = qobject_cast<QWindow*>(target))
            return win == window_->windowHandle();
        return true;
    }

    QWidget* window_;
};

class BusyWindow : public QWidget {
public:
    explicit BusyWindow(QWidget* parent)
        : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setObjectName(QStringLiteral("frmShowAvi"));
        // Showing the indicator leaves the active window and its keyboard focus as they were.
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Opaque, square corners: a translucent window shows black corners where no
        // compositor runs, and the kit cannot tell whether one does.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAutoFillBackground(false);
        setFocusPolicy(Qt::NoFocus);
        // Twelve steps of 80 ms make one turn of the spinner in 960 ms.
        timer_.setInterval(80);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % 12;
            update();
        });
        cancel_ = new QPushButton(QStringLiteral("Cancelar"), this);
        cancel_->setObjectName(QStringLiteral("btnCancelar"));
        cancel_->hide();
        // The click neither hides the window nor stops anything itself; it records the request and
        // disables the button against a second click. The waiting code has to read the flag.
        QObject::connect(cancel_, &QPushButton::clicked, this, [this] {
            cancelled_ = true;
            cancel_->setEnabled(false);
            cancel_->setText(QStringLiteral("Cancelando..."));
        });
        offerTimer_.setSingleShot(true);
        QObject::connect(&offerTimer_, &QTimer::timeout, this, [this] { offerCancel(); });
    }

    // The filter is taken off the application here while cancel_ still exists; child widgets are
    // deleted later, by the QWidget base destructor.
    ~BusyWindow() override { stopOffer(); }

    // Also runs on an indicator already on screen, so it resets everything an earlier use may have
    // left: the height enlarged for the button, the filter, the cancel flag and the animation
    // step.
    void start(int kind, const QString& text)
    {
        kind_ = kind;
        text_ = text;
        const QFontMetrics fm(font());
        const int textWidth = text.isEmpty() ? 0 : fm.horizontalAdvance(text);
        // A text 200 pixels wide gives a 310 pixel window. paintEvent leaves the text the width
        // minus 90, here 220, so it fits on one line. Short texts get the minimum of 220.
        resize(qMax(220, textWidth + 110), 84);
        step_ = 0;
        timer_.start();
        stopOffer();
        cancelled_ = false;
        // Starting a running timer restarts it, so the delay counts from the latest start().
        offerTimer_.start(cancelDelayMs());
    }

    void stop()
    {
        timer_.stop();
        offerTimer_.stop();
        stopOffer();
    }
    const QString& text() const { return text_; }
    bool offered() const { return filter_ != nullptr; }
    bool cancelled() const { return cancelled_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Every pixel painted: the frame to the window's very edge, then the face.
        p.fillRect(rect(), palette().color(QPalette::Mid));
        p.fillRect(rect().adjusted(1, 1, -1, -1), palette().color(QPalette::Window));
        p.setRenderHint(QPainter::Antialiasing);

        const QRectF icon(18, (height() - 44) / 2.0, 44, 44);
        paintAnimation(p, icon);

        p.setPen(palette().color(QPalette::WindowText));
        const QRect textRect(int(icon.right()) + 16, 0, width() - int(icon.right()) - 28, height());
        // With the button offered the window is 120 high; taking off 36 gives the text its former
        // 84 pixel band and keeps it clear of the button.
        p.drawText(offered() ? textRect.adjusted(0, 0, 0, -36) : textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
                   text_.isEmpty() ? QStringLiteral("Aguarde...") : text_);
    }

private:
    void offerCancel()
    {
        // Nothing is offered on a hidden window, where the filter would block input with no button
        // to end it.
        if (!isVisible() || filter_)
            return;
        // An earlier click may have left the button disabled with its "Cancelando..." caption.
        cancel_->setEnabled(true);
        cancel_->setText(QStringLiteral("Cancelar"));
        resize(width(), 120);
        cancel_->adjustSize();
        cancel_->move(width() - cancel_->width() - 14, height() - cancel_->height() - 10);
        cancel_->show();
        // A non-null filter_ is also the "offered" state that offered() and paintEvent read.
        filter_ = std::make_unique<InputOnlyTo>(this);
        qApp->installEventFilter(filter_.get());
        update();
    }

    void stopOffer()
    {
        if (filter_) {
            qApp->removeEventFilter(filter_.get());
            filter_.reset();
        }
        cancel_->hide();
    }

    void paintAnimation(QPainter& p, const QRectF& r)
    {
        const QColor accent = palette().color(QPalette::Highlight);
        const QPointF c = r.center();
        // Twelve spokes, the current one darkest: the spinner every kind shows.
        for (int i = 0; i < 12; ++i) {
            // Age counts steps since a spoke was the current one. At step 3, spoke 3 has age 0 and
            // full opacity, spoke 2 has age 1 and about 0.92, and spoke 4 has age 11 and about
            // 0.15. Adding 12 keeps the operand from going negative, where % would give a negative
            // age.
            const int age = (step_ - i + 12) % 12;
            QColor col = accent;
            col.setAlphaF(float(1.0 - age / 13.0));
            p.setPen(QPen(col, 3, Qt::SolidLine, Qt::RoundCap));
            // Spokes are 30 degrees apart; as y grows downwards, the spinner turns clockwise.
            const double a = i * M_PI / 6.0;
            const double r1 = r.width() * 0.28, r2 = r.width() * 0.48;
            p.drawLine(QPointF(c.x() + r1 * std::cos(a), c.y() + r1 * std::sin(a)),
                       QPointF(c.x() + r2 * std::cos(a), c.y() + r2 * std::sin(a)));
        }
        p.setPen(QPen(palette().color(QPalette::WindowText), 2));
        p.setBrush(Qt::NoBrush);
        if (kind_ == 1) {           // upload: an arrow going up
            // The arrow rises from 0 to 4 pixels over six steps and drops back, twice per turn.
            const double bob = (step_ % 6) * 0.8;
            p.drawLine(QPointF(c.x(), c.y() + 7 - bob), QPointF(c.x(), c.y() - 7 - bob));
            p.drawLine(QPointF(c.x(), c.y() - 7 - bob), QPointF(c.x() - 5, c.y() - 2 - bob));
            p.drawLine(QPointF(c.x(), c.y() - 7 - bob), QPointF(c.x() + 5, c.y() - 2 - bob));
        } else if (kind_ == 6) {    // search: a magnifier
            p.drawEllipse(QPointF(c.x() - 2, c.y() - 2), 5.5, 5.5);
            p.drawLine(QPointF(c.x() + 2, c.y() + 2), QPointF(c.x() + 7, c.y() + 7));
        }
    }

    QTimer timer_;
    QTimer offerTimer_;
    QPushButton* cancel_ = nullptr;
    std::unique_ptr<InputOnlyTo> filter_;
    bool cancelled_ = false;
    QString text_;
    int kind_ = 0;
    int step_ = 0;
};

// The indicator is a child of the owner's window and dies with it; the QPointer then turns null
// and the next ActiveShowAvi builds a new one.
QPointer<BusyWindow>& busy()
{
    static QPointer<BusyWindow> w;
    return w;
}

// A hidden or missing owner falls back to the primary screen's free area. Call it after sizing,
// since the centring uses the current size.
void placeOver(QWidget* w, QWidget* owner)
{
    QRect area;
    if (owner && owner->isVisible())
        area = QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    else if (QScreen* s = QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (area.isValid())
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

} // namespace

void ActiveShowAvi(QWidget* owner, int kind, const QString& text)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QWidget* parent = owner ? owner->window() : MainForm();
    auto& w = busy();
    if (w && w->parentWidget() != parent) {
        w->hide();
        // The flags are passed again because setParent without them would turn the tool window
        // into an embedded child.
        w->setParent(parent, w->windowFlags());
    }
    if (!w) {
        w = new BusyWindow(parent);
        // The window can be created several times but the routine is registered once, so it looks
        // up busy() when it runs instead of capturing a pointer.
        static bool cleanupAdded = false;
        if (!cleanupAdded) {
            cleanupAdded = true;
            // A window without an owner would outlive the application object.
            qAddPostRoutine([] {
                delete busy().data();
                busy() = nullptr;
            });
        }
    }
    w->start(kind, text);
    placeOver(w, owner ? owner : parent);
    w->show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->raise();
    // update() would wait for the event loop, which the caller's work may not run; repaint() draws
    // immediately.
    w->repaint();
    // Painted before the work starts; the user's input waits.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void DeactiveShowAvi()
{
    if (auto& w = busy()) {
        w->stop();
        w->hide();
    }
}

bool busyVisible()
{
    return busy() && busy()->isVisible();
}

QString busyText()
{
    return busyVisible() ? busy()->text() : QString();
}

QWidget* busyWindow()
{
    return busy();
}

// Read at each start(), so a delay already running is unaffected. Negative values become 0.
void setBusyCancelDelayMs(int ms) { cancelDelayMs() = std::max(0, ms); }

bool busyCancelOffered() { return busyVisible() && busy()->offered(); }

// Visibility is not required: the flag outlives DeactiveShowAvi and is cleared by the next
// ActiveShowAvi.
bool busyCancelRequested() { return busy() && busy()->cancelled(); }

BusyScope::BusyScope(QWidget* owner, int kind, const QString& text)
{
    ActiveShowAvi(owner, kind, text);
}

BusyScope::~BusyScope()
{
    close();
}

// No nesting count is kept: closing an inner scope hides the indicator for an outer one too.
void BusyScope::close()
{
    if (open_) {
        open_ = false;
        DeactiveShowAvi();
    }
}

} // namespace kit
