#include "driver/pad_parts.hpp"

PadPieces changed_parts(const PadState* sent, const PadState& wanted) {
  PadPieces parts;
  if (!sent || sent->right != wanted.right) parts.add(PadPiece::RightTrigger);
  if (!sent || sent->left != wanted.left) parts.add(PadPiece::LeftTrigger);
  if (wanted.light_bar.taken_over && (!sent || sent->light_bar != wanted.light_bar)) {
    parts.add(PadPiece::LightBarColour);
  }
  return parts;
}
