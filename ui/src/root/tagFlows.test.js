import { describe, expect, test, vi } from 'vitest';
import { rootBench } from './testBench.js';

vi.spyOn(console, 'error').mockImplementation(() => {});

const drums = { id: 't1', name: 'Drums', color: '#f00' };
const tagData = { tags: [drums], plugin_tags: { p1: ['t1'] } };
const amp = { id: 'p1', name: 'Amp' };

function tagBench(answers = {}, state = {}) {
  return rootBench({
    state: { tagData, ...state },
    answers: { get_tags: tagData, create_tag: ({ name, color }) => ({ id: 't2', name, color }), add_tag_to_plugin: null, remove_tag_from_plugin: null, delete_tag: null, ...answers },
  });
}
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the tag menus', () => {
  test.each([
    ['adding a tag', (b) => b.tags.addTag(amp, 't1'), { name: 'add_tag_to_plugin', args: { pluginId: 'p1', tagId: 't1' } }],
    ['taking a tag off', (b) => b.tags.removeTag(amp, 't1'), { name: 'remove_tag_from_plugin', args: { pluginId: 'p1', tagId: 't1' } }],
    ['deleting a tag', (b) => b.tags.deleteTag(drums), { name: 'delete_tag', args: { tagId: 't1' } }],
  ])('%s sends it, then reloads the tags; a failure reloads nothing', async (_, act, call) => {
    const bench = tagBench();
    expect(await act(bench)).toBe(true);
    expect(bench.calls).toEqual([call, { name: 'get_tags', args: {} }]);

    const failing = tagBench({ [call.name]: () => { throw 'Tag not found'; } });
    expect(await act(failing)).toBe(false);
    expect(failing.names()).toEqual([call.name]);
  });

  test.each([
    ['the tag filtered by clears the filter', 't1', null],
    ['another tag keeps the filter', 't9', 't9'],
  ])('deleting %s', async (_, filtered, after) => {
    const bench = tagBench({}, { selectedTagId: filtered });
    await bench.tags.deleteTag(drums);
    expect(bench.state.selectedTagId).toBe(after);
  });

  test('a failed delete keeps the filter', async () => {
    const bench = tagBench({ delete_tag: () => { throw 'database is locked'; } }, { selectedTagId: 't1' });
    await bench.tags.deleteTag(drums);
    expect(bench.state.selectedTagId).toBe('t1');
  });

  test('the filter is cleared before the tags come back', async () => {
    let answer;
    const bench = tagBench({ get_tags: () => new Promise((resolve) => { answer = resolve; }) }, { selectedTagId: 't1' });
    await bench.tags.deleteTag(drums);
    expect(bench.state.selectedTagId).toBeNull();
    answer({ tags: [], plugin_tags: {} });
    await settle();
    expect(bench.state.tagData).toEqual({ tags: [], plugin_tags: {} });
  });

  test('creating from the details panel adds the new tag to the plug-in', async () => {
    const bench = tagBench();
    expect(await bench.tags.createAndAddTag(amp, 'Bass', '#00f')).toEqual({ id: 't2', name: 'Bass', color: '#00f' });
    expect(bench.calls).toEqual([
      { name: 'create_tag', args: { name: 'Bass', color: '#00f' } },
      { name: 'add_tag_to_plugin', args: { pluginId: 'p1', tagId: 't2' } },
      { name: 'get_tags', args: {} },
    ]);
  });

  test.each([
    ['the toolbar', (b) => b.tags.createTag('Drums2', '#0f0'), { create_tag: () => { throw 'Tag name already exists'; } }, 'Tag name already exists', ['create_tag']],
    ['the details panel, when the creation fails', (b) => b.tags.createAndAddTag(amp, 'Bass', '#00f'), { create_tag: () => { throw 'Tag name already exists'; } }, 'Tag name already exists', ['create_tag']],
    ['the details panel, when the adding fails', (b) => b.tags.createAndAddTag(amp, 'Bass', '#00f'), { add_tag_to_plugin: () => { throw 'Plugin not found'; } }, 'Plugin not found', ['create_tag', 'add_tag_to_plugin']],
  ])('a failed creation from %s rejects with its text for the form', async (_, act, answers, text, names) => {
    const bench = tagBench(answers);
    await expect(act(bench)).rejects.toBe(text);
    expect(bench.names()).toEqual(names);
  });
});
