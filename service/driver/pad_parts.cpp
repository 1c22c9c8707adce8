/*
 * Names the parts to send by comparing two states, where a null `sent` makes both triggers count
 * as changed.
 */
#include "driver/pad_parts.hpp"

PadParts changed_parts(const PadState* sent, const PadState& wanted) {
  PadParts parts;
  if (!sent || sent->right != wanted.right) parts.add(PadPart::RightTrigger);
  if (!sent || sent->left != wanted.left) parts.add(PadPart::LeftTrigger);
  if (wanted.light_bar.taken_over && (!sent || sent->light_bar != wanted.light_bar)) {
    parts.add(PadPart::LightBarColour);
  }
  return parts;
}
