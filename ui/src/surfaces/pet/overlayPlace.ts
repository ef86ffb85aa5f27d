// Where the overlay window stands. The window grows around the bubble (up, and out to both sides),
// so its own position changes whenever a bubble comes or goes while the pet stays put. What is
// remembered is therefore the pet's place: the outer position the window has while the pet stands
// alone, without a bubble. A window restored there and grown for a bubble puts the pet back on the
// same spot of the screen, whether or not the bubble was showing when the place was saved.

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

/**
 * Where the window goes when its size changes so that the pet stays where it was on the screen:
 * the pet sits centred at the bottom, so the window moves up by the height it gains and left by
 * half the width it gains (rounded towards zero, so growing and shrinking back cancel out).
 */
export function keepSpriteInPlace(position: Point, before: Size, after: Size): Point {
  return { x: position.x - Math.trunc((after.width - before.width) / 2), y: position.y - (after.height - before.height) };
}

/**
 * The pet's place from where the window is now and how big it is against the pet alone. Before the
 * page has sized its window (either size unknown) the window stands where it was created, which is
 * the pet's place.
 */
export function petPlace(windowPosition: Point, windowSize: Size | null, aloneSize: Size | null): Point {
  if (!windowSize || !aloneSize) return windowPosition;
  return keepSpriteInPlace(windowPosition, windowSize, aloneSize);
}
