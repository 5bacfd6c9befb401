import { useEffect, useRef, useState } from 'react';
import { Eye, EyeOff, KeyRound, Pencil } from 'lucide-react';
import { shortDateText } from '../logic/dateText.js';
import { entryAfterKey } from '../logic/menuKeys.js';
import { initialLicenseType, LICENSE_TYPES, licenseSwitchLosses, licenseSwitchQuestion, storedKey } from '../logic/licenseBox.js';
import ConfirmDialog from './ConfirmDialog.jsx';
import { useEscape } from './useEscape.js';

const DANGER_BUTTON = 'rounded-full bg-rose-600 px-4 py-2 font-semibold text-white hover:bg-rose-700';

const CHOSEN_STYLES = {
  ilok: 'border-blue-300 bg-blue-50 text-blue-800',
  serial: 'border-green-300 bg-green-50 text-green-800',
  none: 'border-yellow-300 bg-yellow-50 text-yellow-800',
};

function InfoBox({ label, value }) {
  return (
    <div className="rounded-lg bg-white p-2">
      <div className="text-xs text-gray-500">{label}</div>
      <div className="truncate text-sm font-medium text-[var(--text-dark)]">{value}</div>
    </div>
  );
}

// How the plug-in is licensed: an iLok licence, a kept licence key, or free. Every change is
// stored at once (by `licenseActions`, the root's); the reload then brings the stored state back, which starts the box
// afresh. A change that would throw away a saved key or an iLok record asks first. The key
// itself never goes to the console.
export default function LicenseBox({ plugin, licenseActions }) {
  const [licenseType, setLicenseType] = useState(() => initialLicenseType(plugin));
  const [keyText, setKeyText] = useState(() => storedKey(plugin));
  const [keyShown, setKeyShown] = useState(false);
  const [editing, setEditing] = useState(false);
  const [saving, setSaving] = useState(false);
  // The kind waiting for a yes, with what it would remove; null when nothing is asked.
  const [question, setQuestion] = useState(null);
  const keyField = useRef(null);

  useEffect(() => {
    setLicenseType(initialLicenseType(plugin));
    setKeyText(storedKey(plugin));
    setKeyShown(false);
    setEditing(false);
    setQuestion(null);
    console.debug(
      `[DEBUG] License box for ${plugin.name}: iLok ${plugin.license_info ? 'yes' : 'no'}, manual ${plugin.manual_license?.type ?? 'none'}`,
    );
  }, [plugin.id, plugin.license_info, plugin.manual_license]);

  const keyStored = storedKey(plugin) !== '';
  const editable = editing || !keyStored;
  // A key being changed, or typed where none is kept yet: Escape drops what was typed and keeps
  // the stored key, before it would close the panel (and save the typing as the field lost the
  // focus).
  const changingKey = licenseType === 'serial' && (keyStored ? editing : keyText !== '');
  useEscape(
    () => {
      setKeyText(storedKey(plugin));
      setEditing(false);
    },
    changingKey,
    'form',
  );

  useEffect(() => {
    if (licenseType === 'serial' && editable) keyField.current?.focus();
  }, [licenseType, editable]);

  const saveKey = async () => {
    if (licenseType !== 'serial' || keyText.trim() === '') return;
    setSaving(true);
    if (await licenseActions.saveKey(plugin, keyText)) setEditing(false);
    setSaving(false);
  };

  const chooseType = (type) => {
    if (type === licenseType) return;
    const losses = licenseSwitchLosses(plugin, licenseType, type);
    if (losses.length > 0) setQuestion({ type, losses });
    else switchType(type);
  };

  const switchType = async (type) => {
    const previous = licenseType;
    setLicenseType(type);
    setSaving(true);
    console.debug(`[DEBUG] License type of ${plugin.name}: ${previous || 'none chosen'} -> ${type}`);
    if (!(await licenseActions.switchType(plugin, previous, type, keyText))) setLicenseType(previous);
    setSaving(false);
    if (type === 'serial' && !keyStored) {
      setEditing(true);
      setKeyText('');
    } else {
      setEditing(false);
    }
  };

  // The three kinds are one Tab stop (the chosen one, else the first), walked with the arrow keys,
  // Home and End. The arrows only move the focus: a kind is stored the moment it is chosen, and
  // passing over one on the way to another must not store it (nor drop a key or an iLok record),
  // so Space or Enter chooses, as a click does.
  const typeStop = Math.max(0, LICENSE_TYPES.findIndex((entry) => entry.type === licenseType));
  const walkTypes = (event) => {
    const radios = [...event.currentTarget.querySelectorAll('[role="radio"]')];
    const key = { ArrowRight: 'ArrowDown', ArrowLeft: 'ArrowUp' }[event.key] ?? event.key;
    const next = entryAfterKey(key, radios.indexOf(event.target), radios.length);
    if (next === null) return;
    event.preventDefault();
    radios[next].focus();
  };

  const ilok = plugin.license_info;
  return (
    <section className="rounded-xl bg-gray-100 p-4" aria-label="License Type">
      <h3 className="mb-3 flex items-center gap-2 font-semibold text-[var(--text-dark)]">
        <KeyRound className="h-4 w-4 text-[var(--accent-dark)]" aria-hidden="true" />
        License Type
      </h3>
      <div className="rounded-lg bg-white p-3">
        <div className="mb-2 text-xs text-gray-500">Authentication</div>
        <div className="flex gap-2" role="radiogroup" aria-label="Authentication" onKeyDown={walkTypes}>
          {LICENSE_TYPES.map(({ type, label }, index) => (
            <button
              key={type}
              type="button"
              role="radio"
              aria-checked={licenseType === type}
              tabIndex={index === typeStop ? 0 : -1}
              className={`flex-1 rounded-lg border px-1 py-1.5 text-sm font-medium whitespace-nowrap ${
                licenseType === type ? CHOSEN_STYLES[type] : 'border-gray-200 bg-gray-50 text-gray-600 hover:bg-gray-100'
              }`}
              onClick={() => chooseType(type)}
            >
              {label}
            </button>
          ))}
        </div>
        {saving ? <div className="mt-2 text-xs text-gray-500">Saving...</div> : null}
      </div>
      {licenseType === 'serial' ? (
        <div className="mt-3 rounded-lg bg-white p-3">
          <div className="mb-1 flex items-center justify-between">
            <label htmlFor="license-key" className="text-xs text-gray-500">
              License Key
            </label>
            {!editing && keyStored ? (
              <button type="button" title="Edit license key" aria-label="Edit license key" className="rounded p-1 text-gray-500 hover:bg-gray-100" onClick={() => setEditing(true)}>
                <Pencil className="h-3.5 w-3.5" />
              </button>
            ) : null}
          </div>
          <div className="flex items-center gap-2">
            <input
              id="license-key"
              ref={keyField}
              type={keyShown ? 'text' : 'password'}
              value={keyText}
              readOnly={!editable}
              placeholder={editable ? 'Enter license key' : undefined}
              className="min-w-0 flex-1 rounded border border-gray-300 px-2 py-1 font-mono text-sm read-only:bg-gray-50"
              onChange={(event) => setKeyText(event.target.value)}
              onBlur={editable ? saveKey : undefined}
              onKeyDown={(event) => {
                if (editable && event.key === 'Enter') saveKey();
              }}
            />
            <button
              type="button"
              title={keyShown ? 'Hide license key' : 'Show license key'}
              aria-label={keyShown ? 'Hide license key' : 'Show license key'}
              className="rounded p-1 text-gray-500 hover:bg-gray-100"
              onClick={() => setKeyShown(!keyShown)}
            >
              {keyShown ? <EyeOff className="h-4 w-4" /> : <Eye className="h-4 w-4" />}
            </button>
          </div>
          <p className="mt-1 text-xs text-gray-500">
            Paste your license key here for safe keeping and future reference. License keys are stored locally only.
          </p>
        </div>
      ) : null}
      {ilok ? (
        <div className="mt-3 grid grid-cols-2 gap-2" data-testid="ilok-details">
          <InfoBox label="Publisher" value={ilok.publisher} />
          <InfoBox label="Deposit Date" value={shortDateText(ilok.deposit_date)} />
          <InfoBox label="Activation Location" value={ilok.activation_location} />
          <InfoBox label="User Name" value={ilok.user_name} />
        </div>
      ) : null}
      <ConfirmDialog
        isOpen={question !== null}
        title="Change License Type"
        message={question ? licenseSwitchQuestion(plugin, question.type, question.losses) : ''}
        confirmText={question ? `Switch to ${LICENSE_TYPES.find((entry) => entry.type === question.type).label}` : ''}
        cancelText="No"
        confirmButtonClass={DANGER_BUTTON}
        onConfirm={() => {
          const { type } = question;
          setQuestion(null);
          switchType(type);
        }}
        onCancel={() => setQuestion(null)}
      />
    </section>
  );
}
