import { Power, PowerOff, Trash2 } from 'lucide-react';
import FlashButton from './FlashButton.jsx';
import { useFlashes } from './useFlashes.js';

// The actions on the ticked plug-ins, in the list's header bar, which is there with or without
// ticks: ticking never moves the list. The buttons name themselves in full where the bar is
// wide, in one word where it is narrower, and by their icons alone in the narrowest list (the
// full name stays their tooltip and accessible name).
function Label({ word, flashing }) {
  if (flashing) return <span className="hidden @md:inline">Success!</span>;
  return (
    <span className="hidden @md:inline">
      {word}
      <span className="hidden @3xl:inline"> Selected</span>
    </span>
  );
}

export default function BulkActions({ selectedCount, selectedPluginsState, onBulkDisable, onBulkEnable, onBulkDelete }) {
  const { flashing, outcomes, after } = useFlashes(selectedCount);
  if (selectedCount === 0) return null;
  const state = selectedPluginsState;
  const compact = 'h-8 px-2.5 @md:px-3';
  return (
    <div className="flex shrink-0 items-center gap-2" data-testid="bulk-actions">
      {state.allEnabled || state.mixed ? (
        <FlashButton flashing={flashing.toggle} outcomes={outcomes.toggle} flashClass={`bg-rose-500 ${compact}`} className={`btn-dark ${compact}`} icon={PowerOff} label="Disable Selected" onClick={() => after('toggle', onBulkDisable)}>
          <Label word="Disable" flashing={flashing.toggle} />
        </FlashButton>
      ) : null}
      {state.allDisabled || state.mixed ? (
        <FlashButton flashing={flashing.toggle} outcomes={outcomes.toggle} flashClass={`bg-green-500 ${compact}`} className={`btn-dark ${compact}`} icon={Power} label="Enable Selected" onClick={() => after('toggle', onBulkEnable)}>
          <Label word="Enable" flashing={flashing.toggle} />
        </FlashButton>
      ) : null}
      <FlashButton
        flashing={flashing.uninstall}
        outcomes={outcomes.uninstall}
        flashClass={`bg-red-600 ${compact}`}
        className={`rounded-full bg-red-600 font-medium text-white hover:bg-red-700 ${compact}`}
        icon={Trash2}
        label="Uninstall Selected"
        onClick={() => after('uninstall', onBulkDelete, { timed: false })}
      >
        <Label word="Uninstall" flashing={flashing.uninstall} />
      </FlashButton>
    </div>
  );
}
