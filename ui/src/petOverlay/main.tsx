import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { PetOverlay } from './PetOverlay';

const root = document.getElementById('root');
if (!root) throw new Error('pet overlay root element missing');
createRoot(root).render(
  <StrictMode>
    <PetOverlay />
  </StrictMode>,
);
