// The main window keeps the overlay in step with the store's active pet for as long as it runs.
import { useEffect } from 'react';
import type { AppStore } from '../../state/store';
import { startPetPublisher } from './petPublisher';

export function usePetPublisher(store: AppStore): void {
  useEffect(() => {
    const publisher = startPetPublisher();
    publisher.publish(store.getState().activePet);
    const stop = store.subscribe(() => publisher.publish(store.getState().activePet));
    return () => {
      stop();
      publisher.dispose();
    };
  }, [store]);
}
