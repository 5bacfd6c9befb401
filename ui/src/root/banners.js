// The two banners as the flows show them. A timed clearing empties its banner whatever it shows
// by then: a newer message set meanwhile goes with it.
export function createBanners({ dispatch, schedule }) {
  const shownFor = (shown, cleared) => (text, ms) => {
    dispatch({ type: shown, text });
    schedule(() => dispatch({ type: cleared }), ms);
  };
  return {
    success: shownFor('successShown', 'successCleared'),
    timedError: shownFor('errorShown', 'errorCleared'),
    // A failure's text stays until it is closed or the next scan clears it.
    error: (text) => dispatch({ type: 'errorShown', text: String(text) }),
  };
}
