/*
 * Drives the hit square of an EmblemView, the part of the window that takes clicks, by sending
 * synthetic mouse and hover events straight to it. Each test then checks the state it acts on and
 * the fake window mover it asks to move. `rig` and `mover` are declared before `view`, so they
 * exist when the view binds to them, and the state is started in SetUp once the view exists.
 * `send` maps each local point to global, so handlers reading either position get matching points.
 * Only the last test shows the window and routes clicks through its hit testing.
 */
#include "fakes.h"

#include "state/emblem_view.h"
#include "state/hit_square.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bexel::testing {
namespace {

// The emblem view on a started state, with a fake window mover.
class HitSquareTest : public ::testing::Test {
  protected:
    void SetUp() override { rig.start(); }

    HitSquare& square() { return view.hitSquare(); }
    QPoint centre() { return square().rect().center(); }

    void send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint local) {
        const QPointF global = square().mapToGlobal(QPointF(local));
        QMouseEvent event(type, QPointF(local), global, button, held, Qt::NoModifier);
        QApplication::sendEvent(&square(), &event);
    }
    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        send(QEvent::MouseButtonPress, button, button, at);
    }
    // A move has no button of its own but reports the left button as held, as during a real drag.
    void dragTo(QPoint at) { send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, at); }
    void release(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        // After a release, no button is held any more.
        send(QEvent::MouseButtonRelease, button, Qt::NoButton, at);
    }

    StateRig rig;
    FakeWindowMover mover;
    EmblemView view{*rig.state, mover};
};

TEST_F(HitSquareTest, IsAnAccessibleButtonWithTheHandCursor) {
    EXPECT_EQ(square().accessibleName(), QString::fromUtf8("Отправить сердце"));
    EXPECT_EQ(square().cursor().shape(), Qt::PointingHandCursor);

    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&square());
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->role(), QAccessible::Button);
    EXPECT_EQ(a11y->text(QAccessible::Name), QString::fromUtf8("Отправить сердце"));
    ASSERT_NE(a11y->actionInterface(), nullptr);
    a11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press is an animated click: it lands a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.state->bursts().size() == 1; }, 2000))
        << "pressing it through accessibility taps";
}

TEST_F(HitSquareTest, CoversTheEmblemSquareAndFollowsTheSize) {
    // With the default prefs the square is placed for size 104, and a rebuild places it again for
    // the new size.
    EXPECT_EQ(square().geometry(), hitSquareFor(104).toRect());

    rig.prefs.size = 140;
    rig.state->rebuild();
    EXPECT_EQ(square().geometry(), hitSquareFor(140).toRect());
    // At size 140 the point (220, 302) falls on the square, and (20, 20) has no child under it.
    EXPECT_EQ(view.childAt(220, 302), &square());
    EXPECT_EQ(view.childAt(20, 20), nullptr);
}

TEST_F(HitSquareTest, PrimaryClickTapsAndSends) {
    press(centre());
    release(centre());

    EXPECT_EQ(rig.state->bursts().size(), 1u);
    EXPECT_EQ(rig.link->sent.size(), 1u);
    // A plain click must not start a window move.
    EXPECT_EQ(mover.systemMoves, 0);
}

TEST_F(HitSquareTest, SecondaryClickOpensSettingsWithoutATap) {
    // Clears the start-up steps, so only the right click's steps remain.
    rig.log.clear();
    press(centre(), Qt::RightButton);
    release(centre(), Qt::RightButton);

    EXPECT_THAT(rig.log, ::testing::ElementsAre("open settings"));
    EXPECT_TRUE(rig.state->bursts().empty());
}

TEST_F(HitSquareTest, HoverGrowsTheEmblemAndLeavingShrinksIt) {
    const QPointF at(centre());
    QEnterEvent enter(at, at, square().mapToGlobal(at));
    QApplication::sendEvent(&square(), &enter);
    EXPECT_TRUE(rig.state->hovered());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&square(), &leave);
    EXPECT_FALSE(rig.state->hovered());
}

TEST_F(HitSquareTest, DragHandsTheWindowToTheSystemMoveAndDoesNotTap) {
    press(centre());
    // A 2 by 1 pixel move still counts as a click.
    dragTo(centre() + QPoint(2, 1));
    EXPECT_EQ(mover.systemMoves, 0) << "small jitter is still a click";
    // Once the drag starts, one system move is asked for, and later moves in the same drag do not
    // ask again.
    dragTo(centre() + QPoint(40, 25));
    dragTo(centre() + QPoint(80, 25));
    release(centre() + QPoint(80, 25));

    EXPECT_EQ(mover.systemMoves, 1);
    EXPECT_EQ(mover.handMoves, 0);
    EXPECT_TRUE(rig.state->bursts().empty());
}

TEST_F(HitSquareTest, WithoutASystemMoveTheWindowFollowsThePointerByHand) {
    mover.hasSystemMove = false;
    const QPoint start = mover.topLeft;

    press(centre());
    dragTo(centre() + QPoint(40, 25));
    dragTo(centre() + QPoint(-30, 60));
    release(centre() + QPoint(-30, 60));

    // By hand, the top-left shifts by the pointer's total offset from the press: (100, 50) plus
    // (-30, 60) gives (70, 110), whatever moves came in between.
    EXPECT_EQ(mover.topLeft, start + QPoint(-30, 60));
    EXPECT_TRUE(rig.state->bursts().empty());

    // The release ends the drag, so the next press and release is a click again.
    press(centre());
    release(centre());
    EXPECT_EQ(rig.state->bursts().size(), 1u) << "the next click taps again";
}

TEST_F(HitSquareTest, LockedPositionIgnoresDragsButStillTaps) {
    // No rebuild follows: the test expects the lock to hold straight from the prefs.
    rig.prefs.locked = true;
    const QPoint start = mover.topLeft;

    press(centre());
    dragTo(centre() + QPoint(40, 25));
    release(centre() + QPoint(40, 25));
    EXPECT_EQ(mover.systemMoves, 0);
    EXPECT_EQ(mover.topLeft, start);

    press(centre());
    release(centre());
    EXPECT_EQ(rig.state->bursts().size(), 1u);
}

TEST_F(HitSquareTest, ClicksOutsideTheSquareReachNothing) {
    // A real click goes through the window's hit testing, so the view must be shown and exposed
    // first.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(rig.state->bursts().empty());

    // The test expects (220, 302) to fall on the square at the default size as well.
    QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, QPoint(220, 302));
    EXPECT_EQ(rig.state->bursts().size(), 1u) << "the same route into the square taps";
}

}  // namespace
}  // namespace bexel::testing
