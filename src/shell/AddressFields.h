// The address block shared by the main window and the result window: the seventeen data
// fields with their labels, the gender frame, the photo controls, the two link buttons and
// the status line, all at their designed places and with their designed names.
#pragma once

class QWidget;

// Builds the block into parent (the window's client area); yOffsetTwips moves every control
// down (the main window's places are those with offset 0). Connects the change handling of
// txtEMail and txtURL (UpdateLinkButton) and the clicks of cmdSenden and cmdZeigen; the
// caller connects cmdFotoZeigen and chkFoto.
void BuildAddressFields(QWidget* parent, int yOffsetTwips = 0);

// The designed widths of the link fields.
inline constexpr int kEMailWidthFull = 3012;
inline constexpr int kEMailWidthShort = 2052;
inline constexpr int kUrlWidthFull = 5772;
inline constexpr int kUrlWidthShort = 4812;
// Longest Hinweis text.
inline constexpr int kHinweisMaxLength = 255;
