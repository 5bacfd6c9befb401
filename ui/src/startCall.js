// The start-up's first call, defined once for both that send it: the document's own start-up
// script (which the build writes it into, so that in the loopback host the call leaves before
// the page script has even arrived) and the page root's start-up (which makes it itself in the
// window, and in the loopback host is handed the document's answer by the bridge). The bridge
// hands that answer over only to a call of the same name and arguments, so a second definition
// that drifted from this one would make every start scan twice.
export const START_CALL = Object.freeze({ name: 'scan_plugins', args: Object.freeze({ forceRescan: false }) });

// Where the document's script holds the call until the build writes it in.
export const START_CALL_MARK = '/*START_CALL*/null';

// The document with the call written into its start-up script, as the build serves it.
export function documentWithStartCall(html) {
  const at = html.indexOf(START_CALL_MARK);
  if (at < 0 || html.indexOf(START_CALL_MARK, at + 1) >= 0) {
    throw new Error(`the page document must hold ${START_CALL_MARK} exactly once, in its start-up script`);
  }
  return html.slice(0, at) + JSON.stringify(START_CALL) + html.slice(at + START_CALL_MARK.length);
}
