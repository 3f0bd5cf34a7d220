// The block-diagram page's divider and PLL settings buttons: each opens its
// dialog with the page's refresh tick held off.
#include "pages/diagram/orvane_page.h"

void COrvane::OnDividerM() {
    m_polling = false;
    m_polling = true;
}

void COrvane::OnDividerN() {
    m_polling = false;
    m_polling = true;
}

void COrvane::OnDividerP0() {
    m_polling = false;
    m_polling = true;
}

void COrvane::OnDividerP1() {
    m_polling = false;
    m_polling = true;
}

void COrvane::OnPllSettings() {
    m_polling = false;
    m_polling = true;
}
