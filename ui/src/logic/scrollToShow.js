// The scroll position at which a scrolling box shows a part of its content: `top` and `bottom`
// are the part's edges and `viewTop` and `viewHeight` the box's visible window, all in the box's
// content coordinates. The box moves as little as it must: not at all when the part shows
// already, else so the part's bottom edge shows, and its top edge wins when the part is taller
// than the window.
export function scrollTopToShow({ top, bottom }, { viewTop, viewHeight }) {
  if (top >= viewTop && bottom <= viewTop + viewHeight) return viewTop;
  if (bottom - top > viewHeight || top < viewTop) return top;
  return bottom - viewHeight;
}
