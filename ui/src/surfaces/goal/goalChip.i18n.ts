// The goal chip's one text, apart from the goal dock's table: the chip sits in the composer on the
// first screen, the dock and its cards come later.
import { text } from '../text';

export const goalChipTexts = {
  'chip.title': text('Goal 模式已开启 — 点击退出，回到 Agent', 'Goal mode is on — click to return to Agent'),
} as const;
