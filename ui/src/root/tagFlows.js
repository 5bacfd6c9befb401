// What the root does when the tag menus act: the toolbar's (filter by a tag, create and delete
// tags) and the details panel's (add a tag to the plug-in shown, create one and add it at once,
// take one off). Each reloads the tags once it has changed them, so every list and count that
// shows tags follows. The menus keep what they show meanwhile (the focus, the chips) and act
// on the outcome: `true` once done, `false` after a failure, which is logged and changes nothing.
export function createTagFlows({ bridge, dispatch, flows }) {
  const attempt = async (failurePrefix, work) => {
    try {
      await work();
    } catch (error) {
      console.error(failurePrefix, error);
      return false;
    }
    flows.reloadTags();
    return true;
  };

  // A failure rejects with the error text, for the form that named the tag to show it.
  async function createTag(name, color) {
    const tag = await bridge.callCommand('create_tag', { name, color });
    flows.reloadTags();
    return tag;
  }

  // Creating a tag from the details panel adds it to the plug-in at once; a failure of either
  // step is the creation's.
  async function createAndAddTag(plugin, name, color) {
    const tag = await bridge.callCommand('create_tag', { name, color });
    await bridge.callCommand('add_tag_to_plugin', { pluginId: plugin.id, tagId: tag.id });
    flows.reloadTags();
    return tag;
  }

  const addTag = (plugin, tagId) =>
    attempt('Failed to add tag:', () => bridge.callCommand('add_tag_to_plugin', { pluginId: plugin.id, tagId }));

  const removeTag = (plugin, tagId) =>
    attempt('Failed to remove tag:', () => bridge.callCommand('remove_tag_from_plugin', { pluginId: plugin.id, tagId }));

  // The list's tag filter goes with its tag, at once.
  async function deleteTag(tag) {
    const done = await attempt('Failed to delete tag:', () => bridge.callCommand('delete_tag', { tagId: tag.id }));
    if (done) dispatch({ type: 'tagDeleted', tagId: tag.id });
    return done;
  }

  return { createTag, createAndAddTag, addTag, removeTag, deleteTag };
}
