#include "ui/ThemeStyle.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace pelmora;

namespace {

class ThemeStyleScrollBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_bar.setStyle(m_style.get());
        m_bar.setRange(0, 900);
        m_bar.setPageStep(100);
        m_bar.resize(14, 300);
        m_bar.show();
    }

    QRect part(QStyle::SubControl subControl)
    {
        QStyleOptionSlider option;
        option.initFrom(&m_bar);
        option.orientation = m_bar.orientation();
        option.minimum = m_bar.minimum();
        option.maximum = m_bar.maximum();
        option.sliderPosition = m_bar.sliderPosition();
        option.sliderValue = m_bar.value();
        option.pageStep = m_bar.pageStep();
        option.singleStep = m_bar.singleStep();
        option.upsideDown = false;
        return m_style->subControlRect(QStyle::CC_ScrollBar, &option, subControl, &m_bar);
    }

    std::unique_ptr<ThemeStyle> m_style = std::make_unique<ThemeStyle>();
    QScrollBar m_bar{Qt::Vertical};
};

TEST_F(ThemeStyleScrollBar, HasNoArrowsAndAHandleInProportionToThePage)
{
    EXPECT_TRUE(part(QStyle::SC_ScrollBarAddLine).isEmpty());
    EXPECT_TRUE(part(QStyle::SC_ScrollBarSubLine).isEmpty());
    EXPECT_EQ(part(QStyle::SC_ScrollBarGroove), m_bar.rect());
    // A page of 100 out of 1,000 is a tenth of the bar, at the top.
    EXPECT_EQ(part(QStyle::SC_ScrollBarSlider), QRect(0, 0, 14, 30));

    m_bar.setValue(900);
    EXPECT_EQ(part(QStyle::SC_ScrollBarSlider), QRect(0, 270, 14, 30));
    EXPECT_TRUE(part(QStyle::SC_ScrollBarAddPage).isEmpty());
    EXPECT_EQ(part(QStyle::SC_ScrollBarSubPage), QRect(0, 0, 14, 270));

    // A huge range keeps the handle large enough to grab.
    m_bar.setRange(0, 1'000'000);
    m_bar.setValue(0);
    EXPECT_EQ(part(QStyle::SC_ScrollBarSlider).height(), 24);
}

TEST_F(ThemeStyleScrollBar, ClicksAndDragsReachTheWholeRange)
{
    // A click below the handle pages down; one on the last pixel no longer hits an arrow button.
    QTest::mouseClick(&m_bar, Qt::LeftButton, {}, QPoint(7, 299));
    EXPECT_EQ(m_bar.value(), 100);

    // Dragging the handle to the bottom reaches the maximum, and back to the top the minimum.
    const QPoint grip = part(QStyle::SC_ScrollBarSlider).center();
    QTest::mousePress(&m_bar, Qt::LeftButton, {}, grip);
    QMouseEvent down(QEvent::MouseMove, QPointF(grip.x(), 400), m_bar.mapToGlobal(QPointF(grip.x(), 400)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&m_bar, &down);
    EXPECT_EQ(m_bar.value(), 900);
    QMouseEvent up(QEvent::MouseMove, QPointF(grip.x(), -400), m_bar.mapToGlobal(QPointF(grip.x(), -400)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&m_bar, &up);
    EXPECT_EQ(m_bar.value(), 0);
    QTest::mouseRelease(&m_bar, Qt::LeftButton, {}, QPoint(grip.x(), 0));
}

TEST_F(ThemeStyleScrollBar, DrawsOnlyTheHandleInTheMutedInk)
{
    QPalette palette;
    palette.setColor(QPalette::PlaceholderText, QColor(200, 0, 0));
    m_bar.setPalette(palette);
    m_bar.setValue(900);
    QImage image(m_bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    m_bar.render(&image, {}, {}, QWidget::RenderFlags());
    // Nothing over the empty groove, so the content's own background shows; the handle is tinted red.
    EXPECT_EQ(qAlpha(image.pixel(7, 50)), 0);
    const QColor handle = image.pixelColor(7, 285);
    EXPECT_GT(handle.alpha(), 0);
    EXPECT_GT(handle.red(), handle.green());
}

} // namespace
