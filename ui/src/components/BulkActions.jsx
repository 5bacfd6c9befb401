import { Power, PowerOff, Trash2 } from 'lucide-react';
import FlashButton from './FlashButton.jsx';
import SteadyLabel from './SteadyLabel.jsx';

// The actions on the ticked plug-ins, at the end of the toolbar's second row, shown while
// plug-ins are ticked. Each keeps its width while it flashes "Success!", so nothing beside it
// moves. The flashes belong to the toolbar, which ends them when the ticks change.
const BUTTON = 'h-9 px-4';
// The flash keeps the button's border width, in no colour.
const FLASH = `border border-transparent ${BUTTON}`;

function Label({ text, flashing }) {
  return <SteadyLabel text={flashing ? 'Success!' : text} forms={[text, 'Success!']} />;
}

export default function BulkActions({ selectedCount, selectedPluginsState, onBulkDisable, onBulkEnable, onBulkDelete, flashes }) {
  if (selectedCount === 0) return null;
  const { flashing, outcomes, after } = flashes;
  const state = selectedPluginsState;
  return (
    <div className="flex flex-wrap items-center gap-2" data-testid="bulk-actions">
      {state.allEnabled || state.mixed ? (
        <FlashButton flashing={flashing.toggle} outcomes={outcomes.toggle} flashClass={`bg-rose-500 ${FLASH}`} className={`btn-dark ${BUTTON}`} icon={PowerOff} label="Disable Selected" onClick={() => after('toggle', onBulkDisable)}>
          <Label text="Disable Selected" flashing={flashing.toggle} />
        </FlashButton>
      ) : null}
      {state.allDisabled || state.mixed ? (
        <FlashButton flashing={flashing.toggle} outcomes={outcomes.toggle} flashClass={`bg-green-500 ${FLASH}`} className={`btn-dark ${BUTTON}`} icon={Power} label="Enable Selected" onClick={() => after('toggle', onBulkEnable)}>
          <Label text="Enable Selected" flashing={flashing.toggle} />
        </FlashButton>
      ) : null}
      <FlashButton
        flashing={flashing.uninstall}
        outcomes={outcomes.uninstall}
        flashClass={`bg-red-600 ${FLASH}`}
        className={`rounded-full border border-transparent bg-red-600 font-medium text-white hover:bg-red-700 ${BUTTON}`}
        icon={Trash2}
        label="Uninstall Selected"
        onClick={() => after('uninstall', onBulkDelete, { timed: false })}
      >
        <Label text="Uninstall Selected" flashing={flashing.uninstall} />
      </FlashButton>
    </div>
  );
}
