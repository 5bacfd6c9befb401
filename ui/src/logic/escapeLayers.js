// What Escape closes: the details panel, a dialog over it, a question over that dialog. Each
// open one adds itself as a layer; a press closes only the newest, so a question closes before
// the dialog that asked it, and the dialog before the panel it was opened from.
export function createEscapeLayers() {
  const layers = [];
  return {
    // Answers the function that takes the layer away again.
    add(close) {
      const layer = { close };
      layers.push(layer);
      return () => {
        const index = layers.indexOf(layer);
        if (index >= 0) layers.splice(index, 1);
      };
    },
    // Closes the newest layer; answers whether there was one.
    escape() {
      const newest = layers.at(-1);
      if (!newest) return false;
      newest.close();
      return true;
    },
  };
}
