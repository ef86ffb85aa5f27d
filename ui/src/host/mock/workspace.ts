// Handler group "workspace": projects, previews, media, speech, git, host terminals, browser.
import type { HandlerGroup } from './handlers';
import { browserCommands } from './browser';
import { gitCommands } from './gitMock';
import { mediaCommands } from './media';
import { projectCommands } from './projects';
import { terminalCommands } from './terminals';

export const workspaceGroup: HandlerGroup = {
  name: 'workspace',
  commands: { ...projectCommands, ...mediaCommands, ...gitCommands, ...terminalCommands, ...browserCommands },
};
