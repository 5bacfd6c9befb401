// What Escape closes: the details panel, a menu or a form open in the panel (moving the
// plug-in, editing its licence key), a dialog, a question over a dialog. Each open one adds
// itself as a layer of its kind; a press closes the newest layer of the highest kind open. So a
// question closes before the dialog that asked it, a dialog before anything under it, and a
// menu or a form before the panel it stands in, whichever of the two was opened first.
export const LAYER_KINDS = Object.freeze({ panel: 0, menu: 1, form: 1, dialog: 2 });

export function createEscapeLayers() {
  const layers = [];
  return {
    // Answers the function that takes the layer away again.
    add(close, kind = 'panel') {
      const layer = { close, rank: LAYER_KINDS[kind] ?? 0 };
      layers.push(layer);
      return () => {
        const index = layers.indexOf(layer);
        if (index >= 0) layers.splice(index, 1);
      };
    },
    // Closes the topmost layer; answers whether there was one.
    escape() {
      let top = null;
      for (const layer of layers) if (!top || layer.rank >= top.rank) top = layer;
      if (!top) return false;
      top.close();
      return true;
    },
  };
}
