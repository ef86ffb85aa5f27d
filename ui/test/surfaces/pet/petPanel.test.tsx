import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { PetPanel } from '../../../src/surfaces/pet/PetPanel';
import { scriptedClient } from '../../helpers/scriptedClient';

afterEach(cleanup);

const entry = (id: string, displayName: string, active: boolean, source = 'local') => ({ id, displayName, path: `/pets/${id}`, spritesheetAbsolutePath: '', source, active, valid: true, issues: [] });

// A host that answers the panel's commands but pushes nothing: the overlay must still hear of the
// pet that became active, through the panel.
function quietHost() {
  let active = 'tavro-default';
  return scriptedClient((command) => {
    switch (command.type) {
      case 'pet/list':
        return { data: { activePetId: active, pets: [entry('tavro-default', 'Tavro', active === 'tavro-default', 'bundled'), entry('fox', 'Fox', active === 'fox'), entry('owl', 'Owl', active === 'owl')] } };
      case 'pet/set-active':
        active = String(command.petId);
        return { data: { pet: { petId: active, state: 'idle' } } };
      case 'pet/delete':
        return { data: { deleted: command.petId, fallbackPet: { petId: 'tavro-default', state: 'idle' } } };
      default:
        return undefined;
    }
  });
}

describe('the pet panel', () => {
  it('hands the pet it activated, and the fallback after a delete, to the main window', async () => {
    const { client } = quietHost();
    const shown: unknown[] = [];
    render(<PetPanel client={client} onActivePet={(pet) => shown.push(pet)} />);
    const fox = await screen.findByText('Fox');
    fireEvent.click(fox.closest('li')!.querySelector('button')!);
    await screen.findByText('当前伙伴：Fox');
    expect(shown).toEqual([{ petId: 'fox', state: 'idle' }]);

    // Owl is neither bundled nor active, so it can be deleted; the host names the fallback.
    const owl = await screen.findByText('Owl');
    fireEvent.click(owl.closest('li')!.querySelector('.tavro-pet-delete')!);
    fireEvent.click(screen.getByRole('alertdialog').querySelector('.tavro-pet-danger')!);
    await screen.findByText('已删除「Owl」');
    expect(shown.at(-1)).toEqual({ petId: 'tavro-default', state: 'idle' });
  });

  it('offers no delete for the bundled pet or the active one', async () => {
    const { client } = quietHost();
    render(<PetPanel client={client} />);
    await screen.findByText('Fox');
    const rows = [...document.querySelectorAll<HTMLElement>('[data-pet-id]')];
    const deletable = rows.filter((row) => row.querySelector('.tavro-pet-delete')).map((row) => row.dataset.petId);
    expect(deletable).toEqual(['fox', 'owl']);
  });
});
