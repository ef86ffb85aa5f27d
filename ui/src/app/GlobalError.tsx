import '../styles/mantineDialogs.css';
import { Button, Group, Text } from '@mantine/core';
import { useI18n } from '../i18n/I18nProvider';

/** The page-wide error over the conversation, with its dismiss button. */
export function GlobalError({ error, onDismiss }: { error: string; onDismiss(): void }) {
  const { t } = useI18n();
  return (
    <Group data-testid="global-error" p="xs" bg="red.0" justify="space-between">
      <Text size="sm" c="red.8">
        {error}
      </Text>
      <Button size="compact-xs" variant="subtle" onClick={onDismiss}>
        {t('app.error.dismiss')}
      </Button>
    </Group>
  );
}
